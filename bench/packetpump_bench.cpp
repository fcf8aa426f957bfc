// packetpump_bench: packetpump's camera-to-daemon path, measured through the
// real program in the camera rig. The bench plays the camera (a TCP server
// on 192.168.1.2:5678 in the rig's namespace) and the daemon (UDP
// 127.0.0.1:5001). Each packet carries the time it was written to the
// camera connection; its latency is the time the daemon side receives it
// minus that. Runs inside the test sandbox (see README.md).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/camera_packet.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_camera.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Process;
using test::ScriptedCamera;

const Clock::time_point kEpoch = Clock::now();

std::uint32_t now_us() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - kEpoch).count());
}

// A packet of `length` bytes whose payload starts with the write time in
// microseconds (4 bytes, little-endian).
std::string stamped_packet(std::size_t length, std::uint32_t stamp_us) {
  std::string packet(length, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(packet.data());
  const auto header = packet_header(static_cast<std::uint8_t>(length));
  std::copy(header.begin(), header.end(), bytes);
  std::memcpy(bytes + kPacketHeaderSize, &stamp_us, sizeof stamp_us);
  seal_packet(bytes, length, 0);
  return packet;
}

std::uint32_t stamp_of(const std::uint8_t* packet) {
  std::uint32_t stamp = 0;
  std::memcpy(&stamp, packet + kPacketHeaderSize, sizeof stamp);
  return stamp;
}

// The daemon's end: counts datagrams and notes each one's latency.
class DaemonSide {
 public:
  DaemonSide() : socket_(test::udp_socket({"127.0.0.1", 5001})) {
    const int size = 16 << 20;
    setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  }
  bool ready() const { return static_cast<bool>(socket_); }

  // Receives until `count` datagrams have come or nothing came for
  // `silence_ms`.
  void receive(std::size_t count, int silence_ms = 1000) {
    latencies_us_.reserve(count);
    std::uint8_t datagram[2048];
    while (latencies_us_.size() < count) {
      pollfd entry{socket_.get(), POLLIN, 0};
      if (poll(&entry, 1, silence_ms) != 1) return;
      const ssize_t n = recv(socket_.get(), datagram, sizeof datagram, 0);
      const std::uint32_t arrival = now_us();
      if (n < static_cast<ssize_t>(kPacketOverhead + 4)) continue;
      latencies_us_.push_back(arrival - stamp_of(datagram));
      last_arrival_ = Clock::now();
    }
  }

  std::vector<std::uint32_t>& latencies_us() { return latencies_us_; }
  Clock::time_point last_arrival() const { return last_arrival_; }

 private:
  UniqueFd socket_;
  std::vector<std::uint32_t> latencies_us_;
  Clock::time_point last_arrival_;
};

struct Run {
  std::size_t sent = 0;
  std::size_t received = 0;
  double packets_per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
};

double percentile(std::vector<std::uint32_t> values, double fraction) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// The writer: as fast as the connection takes it (`pace` zero: packets
// written in batches of 64 KiB), or one packet per write every `pace`.
void write_packets(ScriptedCamera& camera, std::size_t length, std::size_t count,
                   std::chrono::microseconds pace) {
  if (pace.count() == 0) {
    const std::size_t per_batch = (64 << 10) / length;
    std::string batch;
    for (std::size_t sent = 0; sent < count;) {
      batch.clear();
      for (std::size_t i = 0; i < per_batch && sent < count; ++i, ++sent)
        batch += stamped_packet(length, now_us());
      camera.send(batch);
    }
    return;
  }
  auto next = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(next);
    camera.send(stamped_packet(length, now_us()));
    next += pace;
  }
}

// packetpump between the played camera and daemon, once it has connected.
std::optional<Process> start_connected_packetpump(ScriptedCamera& camera, const DaemonSide& daemon) {
  if (!camera.listening() || !daemon.ready()) {
    std::fprintf(stderr, "packetpump_bench: cannot play the camera or the daemon\n");
    return std::nullopt;
  }
  Process packetpump({test::bin_path("packetpump"), "-i", "qbxcam0"});
  if (!camera.accept(5s) || !packetpump.wait_for_output("data connected\n", 5s)) {
    std::fprintf(stderr, "packetpump_bench: packetpump did not connect: %s\n", packetpump.output().c_str());
    return std::nullopt;
  }
  return packetpump;
}

bool measure(std::size_t length, std::size_t count, std::chrono::microseconds pace, Run& run) {
  ScriptedCamera camera;
  DaemonSide daemon;
  const std::optional<Process> packetpump = start_connected_packetpump(camera, daemon);
  if (!packetpump) return false;
  std::thread daemon_side([&] { daemon.receive(count); });
  const auto start = Clock::now();
  write_packets(camera, length, count, pace);
  daemon_side.join();

  run.sent = count;
  run.received = daemon.latencies_us().size();
  const std::chrono::duration<double> took = daemon.last_arrival() - start;
  run.packets_per_second = static_cast<double>(run.received) / took.count();
  run.p50_us = percentile(daemon.latencies_us(), 0.50);
  run.p99_us = percentile(daemon.latencies_us(), 0.99);
  return true;
}

// A storm of start bytes (each begins a candidate of 85 bytes that fails the
// CRC), then one good packet stamped with the time the storm began: how long
// the packet waits behind the storm, and how much packetpump writes about it.
struct Storm {
  bool arrived = false;
  double after_ms = 0;
  std::size_t error_bytes = 0;
};

bool measure_storm(std::size_t storm_bytes, Storm& storm) {
  ScriptedCamera camera;
  DaemonSide daemon;
  const std::optional<Process> packetpump = start_connected_packetpump(camera, daemon);
  if (!packetpump) return false;
  std::thread daemon_side([&] { daemon.receive(1, 30000); });
  std::string bytes(storm_bytes, static_cast<char>(kPacketStart));
  bytes += stamped_packet(20, now_us());
  camera.send(bytes);
  daemon_side.join();
  storm.arrived = daemon.latencies_us().size() == 1;
  storm.after_ms = storm.arrived ? daemon.latencies_us()[0] / 1000.0 : 0;
  storm.error_bytes = packetpump->errors().size();
  return true;
}

}  // namespace
}  // namespace qbx::bench

int main() {
  using namespace qbx::bench;
  qbx::test::CameraRig rig;
  if (!rig.ready()) {
    std::fprintf(stderr,
                 "packetpump_bench: the camera rig is not up; run me through tests/sandbox/run-sandboxed\n");
    return 1;
  }
  // Flat out, packets queue up in the connection, so only the rate means
  // something; paced, nothing queues, so only the latency does.
  std::printf("%-7s %-20s %9s %9s %10s %8s %8s\n", "packet", "writer", "sent", "received", "packets/s",
              "p50 us", "p99 us");
  for (const std::size_t length : {20u, 100u}) {
    Run flat_out;
    Run paced;
    if (!measure(length, 200000, 0us, flat_out) || !measure(length, 5000, 1000us, paced)) return 1;
    std::printf("%-7zu %-20s %9zu %9zu %10.0f %8s %8s\n", length, "flat out", flat_out.sent,
                flat_out.received, flat_out.packets_per_second, "-", "-");
    std::printf("%-7zu %-20s %9zu %9zu %10s %8.0f %8.0f\n", length, "1 packet per ms", paced.sent,
                paced.received, "-", paced.p50_us, paced.p99_us);
    std::fflush(stdout);
  }
  std::printf("\n%-34s %10s %14s\n", "storm of 0x55, then a good packet", "after ms", "stderr bytes");
  for (const std::size_t storm_bytes : {std::size_t{1} << 20, std::size_t{8} << 20}) {
    Storm storm;
    if (!measure_storm(storm_bytes, storm)) return 1;
    const std::string name = std::to_string(storm_bytes >> 20) + " MiB";
    if (storm.arrived) {
      std::printf("%-34s %10.0f %14zu\n", name.c_str(), storm.after_ms, storm.error_bytes);
    } else {
      std::printf("%-34s %10s %14zu\n", name.c_str(), "lost", storm.error_bytes);
    }
    std::fflush(stdout);
  }
  return 0;
}
