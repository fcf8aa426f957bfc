/*
 * Runs the relays that relay_bench measures: two in-process floors, each on a thread of its own,
 * and the daemon as a child process, each fanning chunks from a loopback input port out to the
 * Consumers' sockets. BenchRelay owns the input socket and the thread: start() pins the thread to
 * kRelayCpu and calls relay_what_comes() until stop(). PlainFloor sends each datagram with its own
 * sendto, while BatchedFloor takes a batch of input chunks and sends viewer frames and streaming
 * copies together through sendmmsg. cpu() reads the relay thread's scheduler times so the relays
 * can be compared.
 */
#include "bench/relays_under_test.h"

#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/pause.h"
#include "tests/support/sandbox.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVideoIn = 5000;
constexpr std::uint16_t kBoxPort = 4242;

CpuTimes cpu_times(pid_t pid, pid_t tid) {
  // schedstat's first two fields are the thread's time on the CPU and its time waiting in the run
  // queue, both in nanoseconds; if the file cannot be read, the fields keep whatever values
  // CpuTimes gives them.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  CpuTimes times;
  in >> times.run_ns >> times.wait_ns;
  return times;
}

}  // namespace

void pin_to_cpu(pid_t tid, unsigned cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  // A tid of 0 means the calling thread.
  sched_setaffinity(tid, sizeof set, &set);
}

// ---------------------------------------------------------------------------

BenchRelay::BenchRelay(std::uint16_t input_port) : input_port_(input_port) {
  const sockaddr_in local = loopback(input_port_);
  ::bind(input_.get(), as_sockaddr(local), sizeof local);
  setsockopt(input_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kInputBufferBytes, sizeof kInputBufferBytes);
  // recv gives up every 100 ms, so the relay thread looks at stop_ at least that often even with
  // no input.
  const timeval stop_check{0, 100'000};
  setsockopt(input_.get(), SOL_SOCKET, SO_RCVTIMEO, &stop_check, sizeof stop_check);
}

CpuTimes BenchRelay::cpu() const {
  return cpu_times(getpid(), tid_.load());
}

void BenchRelay::start() {
  thread_ = std::thread([this] {
    // Pins itself, since it is the thread being measured.
    pin_to_cpu(0, kRelayCpu);
    // start() spins until this store, so cpu() has the thread's id once start() returns.
    tid_.store(gettid());
    while (!stop_.load(std::memory_order_relaxed)) relay_what_comes();
  });
  while (tid_.load() == 0) std::this_thread::yield();
}

void BenchRelay::stop() {
  stop_.store(true);
  thread_.join();
}

// ---------------------------------------------------------------------------

PlainFloor::PlainFloor(const Consumers& consumers, std::uint16_t input_port) : BenchRelay(input_port) {
  for (const std::uint16_t port : consumers.viewer_ports()) viewers_.push_back(loopback(port));
  for (const std::uint16_t port : consumers.udp_client_ports()) clients_.push_back(loopback(port));
  for (std::size_t i = 0; i < kStreamingPorts.size(); ++i) {
    streaming_[i] = {udp_socket(), loopback(kStreamingPorts[i])};
  }
  start();
}

void PlainFloor::relay_what_comes() {
  const ssize_t n = ::recv(input(), chunk_.data(), chunk_.size(), 0);
  if (n > 0) fan_out(chunk_.data(), static_cast<std::size_t>(n));
}

void PlainFloor::fan_out(const std::uint8_t* data, std::size_t length) {
  // Bytes 0 and 1 are 'B' and channel 1; the sequence number goes at offset 4, and the other
  // header bytes stay 0.
  std::uint8_t frame[kFrameHeader + kFramePayload] = {'B', 1};
  // E.g. a 10'000-byte chunk goes out as frames with 3'992, 3'992 and 2'016 payload bytes, each
  // sent to every viewer before the next frame is built.
  for (std::size_t offset = 0; offset < length; offset += kFramePayload) {
    const std::size_t n = std::min(kFramePayload, length - offset);
    std::memcpy(frame + 4, &sequence_, sizeof sequence_);
    ++sequence_;
    std::memcpy(frame + kFrameHeader, data + offset, n);
    for (const sockaddr_in& viewer : viewers_) {
      ::sendto(viewer_socket_.get(), frame, kFrameHeader + n, 0, as_sockaddr(viewer), sizeof viewer);
    }
  }
  for (const sockaddr_in& client : clients_) {
    ::sendto(client_socket_.get(), data, length, 0, as_sockaddr(client), sizeof client);
    // A 5-microsecond pause between clients, as in relay_what_comes() of the batched floor.
    pause_us(5);
  }
  for (const Output& output : streaming_) {
    ::sendto(output.socket.get(), data, length, 0, as_sockaddr(output.to), sizeof output.to);
  }
}

// ---------------------------------------------------------------------------

BatchedFloor::BatchedFloor(const Consumers& consumers, std::uint16_t input_port) : BenchRelay(input_port) {
  for (const std::uint16_t port : consumers.viewer_ports()) viewers_.push_back(loopback(port));
  for (const std::uint16_t port : consumers.udp_client_ports()) clients_.push_back(loopback(port));
  for (std::size_t i = 0; i < kStreamingPorts.size(); ++i) streaming_[i] = loopback(kStreamingPorts[i]);
  // Room for kBatch chunks of up to kMaxSlices frames to every viewer, plus one copy to each
  // streaming port.
  messages_.resize(kBatch * (kMaxSlices * viewers_.size() + streaming_.size()));
  for (std::size_t i = 0; i < kBatch; ++i) {
    // Each received chunk gets its own kMaxChunk slot in chunks_, so a whole batch stays readable
    // until it has been sent.
    received_parts_[i] = {chunks_.data() + i * kMaxChunk, kMaxChunk};
    received_[i].msg_hdr.msg_iov = &received_parts_[i];
    received_[i].msg_hdr.msg_iovlen = 1;
  }
  start();
}

// The frame headers as the plain floor's ('B', channel 1, the sequence
// number, session 0), frame after frame to every viewer as the daemon
// sends them.
void BatchedFloor::relay_what_comes() {
  // MSG_WAITFORONE blocks only for the first chunk and then takes whatever else is queued, up to
  // kBatch.
  const int got = recvmmsg(input(), received_.data(), kBatch, MSG_WAITFORONE, nullptr);
  if (got <= 0) return;
  const auto chunks = static_cast<std::size_t>(got);
  std::size_t count = 0;
  std::size_t frame = 0;
  for (std::size_t c = 0; c < chunks; ++c) {
    std::uint8_t* data = chunks_.data() + c * kMaxChunk;
    const std::size_t length = received_[c].msg_len;
    for (std::size_t offset = 0; offset < length; offset += kFramePayload, ++frame) {
      // headers_ and frame_parts_ are indexed by frame across the whole batch, because sendmmsg
      // reads them only in send_all().
      std::uint8_t* header = headers_[frame].data();
      header[0] = 'B';
      header[1] = 1;
      std::memcpy(header + 4, &sequence_, sizeof sequence_);
      ++sequence_;
      iovec* parts = frame_parts_[frame].data();
      parts[0] = {header, kFrameHeader};
      parts[1] = {data + offset, std::min(kFramePayload, length - offset)};
      for (sockaddr_in& viewer : viewers_) add(count++, viewer, parts, 2);
    }
    chunk_parts_[c] = {data, length};
    // The streaming copies point at the received chunk itself, with no copy made.
    for (sockaddr_in& port : streaming_) add(count++, port, &chunk_parts_[c], 1);
  }
  send_all(count);
  for (std::size_t c = 0; c < chunks; ++c) {
    // UDP clients get their copies after the batched send, one sendto each with a pause in
    // between.
    for (const sockaddr_in& client : clients_) {
      ::sendto(client_socket_.get(), chunks_.data() + c * kMaxChunk, received_[c].msg_len, 0,
               as_sockaddr(client), sizeof client);
      pause_us(5);
    }
  }
}

void BatchedFloor::add(std::size_t index, sockaddr_in& to, iovec* parts, std::size_t part_count) {
  msghdr& message = messages_[index].msg_hdr;
  // Clears what the slot held from an earlier batch before filling it in.
  message = {};
  message.msg_name = &to;
  message.msg_namelen = sizeof to;
  message.msg_iov = parts;
  message.msg_iovlen = part_count;
}

// The kernel stops a call at the first datagram it refuses; the ones behind
// it still go.
void BatchedFloor::send_all(std::size_t count) {
  std::size_t next = 0;
  while (next < count) {
    const auto asked = static_cast<unsigned>(std::min<std::size_t>(count - next, UIO_MAXIOV));
    const int sent = ::sendmmsg(output_socket_.get(), messages_.data() + next, asked, 0);
    // A short count means the datagram at next + sent was refused, so it is skipped; e.g. asking
    // for 100 and getting 40 moves next by 41, and -1 moves it by 1.
    next += static_cast<std::size_t>(std::max(sent, 0)) + (sent == static_cast<int>(asked) ? 0 : 1);
  }
}

// ---------------------------------------------------------------------------

Daemon::Daemon(const Consumers& consumers) : viewer_fds_(consumers.viewer_fds()) {
  std::string clients;
  for (const std::uint16_t port : consumers.udp_client_ports()) {
    clients += (clients.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port);
  }
  test::write_file(
      test::work_dir() + "/quillerbandix.conf",
      std::string("udp_enabled=1\nrtmp_enabled=1\nmpegts_enabled=1\ntcp_enabled=1\nrtsp_enabled=1\n") +
          "udp_clients=" + clients + "\n");
  process_ = std::make_unique<test::Process>(std::vector<std::string>{test::bin_path("quillerbandix")});
  // If the daemon does not print this within 5 s, the constructor stops here and the viewers are
  // never registered.
  if (!process_->wait_for_errors("Init P2P client\n", 5s)) return;
  keep_alive();
  for (const int fd : viewer_fds_) {
    // Each viewer needs the daemon's "B" reply within 2 s, or the threads are left unplaced.
    if (test::receive(fd, 2s) != "B") return;  // the registration reply
  }
  tid_ = place_threads();
}

CpuTimes Daemon::cpu() const {
  return cpu_times(process_->pid(), tid_);
}

std::uint16_t Daemon::input_port() const {
  return kVideoIn;
}

void Daemon::keep_alive() const {
  // 14 bytes: 'B', with zeros in the rest of the header and in the two bytes after it.
  std::string frame(kFrameHeader + 2, '\0');  // sub-command 0, all channels
  frame[0] = 'B';
  for (const int fd : viewer_fds_) test::send_datagram(fd, {"127.0.0.1", kBoxPort}, frame);
}

// The relay thread alone on the relay's CPU, every other thread of the
// daemon (and those they start later) on the bench's; 0 if the relay thread
// is not found.
pid_t Daemon::place_threads() const {
  const auto tasks = std::filesystem::path("/proc") / std::to_string(process_->pid()) / "task";
  pid_t relay = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    const pid_t tid = std::stoi(task.path().filename());
    // The relay thread is found by its thread name in comm, which ends with a newline.
    const bool is_relay = test::read_file(task.path() / "comm") == "video source\n";
    pin_to_cpu(tid, is_relay ? kRelayCpu : kBenchCpu);
    if (is_relay) relay = tid;
  }
  return relay;
}

}  // namespace qbx::bench
