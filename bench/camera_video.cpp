// camera_video: the camera's video service as the benches play it, at a rate
// of their choosing, which camsim's (the clip's own 3 Mbit/s) is not. A UDT
// server in stream mode on 192.168.1.3:9000 with the unpaced congestion
// class and camsim's send buffer; each client in turn gets the looped clip
// from its start, one picture per write, until it goes. Started by the
// benches inside the camera rig.
//
//   camera_video [--rate MB/s] [--for SECONDS]
//
// MB/s: 1,000,000 bytes a second; without --rate, as fast as the client
// takes it. With --for, one client only, for that long: then the connection
// is closed once the client has everything, "sent N bytes" goes to standard
// output and camera_video ends (the pump's next read fails, and it ends
// too). Writes "listening" on standard output once clients can connect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <udt/udt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <thread>

#include "bench/camera_stream.h"
#include "common/log.h"
#include "common/unpaced_congestion.h"

namespace qbx::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kVideoAddress = "192.168.1.3";
constexpr std::uint16_t kVideoPort = 9000;
constexpr int kSendBuffer = 2 * 1024 * 1024;  // camsim's
// Flat out, the writes are this large (cut at the end of the clip), so that
// the camera's side costs as little as it can per byte.
constexpr std::size_t kFlatOutWrite = 1 << 20;
constexpr auto kMostLate = std::chrono::milliseconds(100);

struct Options {
  std::optional<double> bytes_per_second;  // nothing: flat out
  std::optional<std::chrono::milliseconds> serve_for;
};

bool send_all(UDTSOCKET client, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const int sent =
        UDT::send(client, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

// Until the client goes or `until`; the bytes written.
std::uint64_t serve(UDTSOCKET client, const CameraStream& stream, const Options& options,
                    Clock::time_point until) {
  const std::span<const std::uint8_t> all(stream.bytes);
  std::uint64_t written = 0;
  Clock::time_point due = Clock::now();
  for (std::size_t at = 0, picture = 0; Clock::now() < until;) {
    // Flat out: as much as can go at once. Else a picture, when it is due.
    std::size_t size = std::min(kFlatOutWrite, all.size() - at);
    if (options.bytes_per_second) {
      size = stream.picture_ends[picture] - at;
      picture = (picture + 1) % stream.picture_ends.size();
      std::this_thread::sleep_until(due);
      // Late by much (the machine was busy): on from now, not in a burst.
      if (Clock::now() - due > kMostLate) due = Clock::now();
      due += std::chrono::nanoseconds(
          static_cast<std::int64_t>(static_cast<double>(size) / *options.bytes_per_second * 1e9));
    }
    if (!send_all(client, all.subspan(at, size))) break;
    written += size;
    at = (at + size) % all.size();
  }
  return written;
}

int run(const Options& options) {
  const std::optional<CameraStream> stream = load_camera_stream();
  if (!stream) return 1;
  UDT::startup();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kVideoPort);
  inet_pton(AF_INET, kVideoAddress, &local.sin_addr);
  const UDTSOCKET listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
  CCCFactory<UnpacedCongestion> congestion;
  if (listener == UDT::INVALID_SOCK ||
      UDT::setsockopt(listener, 0, UDT_CC, &congestion, sizeof congestion) == UDT::ERROR ||
      UDT::setsockopt(listener, 0, UDT_SNDBUF, &kSendBuffer, sizeof kSendBuffer) == UDT::ERROR ||
      UDT::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) == UDT::ERROR ||
      UDT::listen(listener, 1) == UDT::ERROR) {
    log_line("camera_video: cannot listen on %s:%u: %s\n", kVideoAddress, unsigned{kVideoPort},
             UDT::getlasterror_desc());
    return 1;
  }
  out_line("listening\n");
  for (;;) {
    sockaddr_in peer{};
    int peer_size = sizeof peer;
    const UDTSOCKET client = UDT::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (client == UDT::INVALID_SOCK) {
      log_line("camera_video: accept: %s\n", UDT::getlasterror_desc());
      return 1;
    }
    if (options.serve_for) {
      // Closing waits until the client has it all, so that what was written
      // is what it got.
      const std::uint64_t written = serve(client, *stream, options, Clock::now() + *options.serve_for);
      UDT::close(client);
      out_line("sent %llu bytes\n", static_cast<unsigned long long>(written));
      return 0;
    }
    // A client that is gone takes nothing more: no lingering on close.
    const linger no_linger{0, 0};
    UDT::setsockopt(client, 0, UDT_LINGER, &no_linger, sizeof no_linger);
    serve(client, *stream, options, Clock::time_point::max());
    UDT::close(client);
  }
}

}  // namespace
}  // namespace qbx::bench

int main(int argc, char** argv) {
  qbx::bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc && std::atof(argv[i + 1]) > 0;
    if (std::strcmp(argv[i], "--rate") == 0 && has_value) {
      options.bytes_per_second = std::atof(argv[++i]) * 1e6;
    } else if (std::strcmp(argv[i], "--for") == 0 && has_value) {
      options.serve_for = std::chrono::milliseconds(static_cast<std::int64_t>(std::atof(argv[++i]) * 1000));
    } else {
      std::fprintf(stderr, "usage: camera_video [--rate MB/s] [--for SECONDS]\n");
      return 2;
    }
  }
  return qbx::bench::run(options);
}
