// relay_bench: the daemon's video relay against a plain recv/sendto relay of
// the same fan-out, side by side in one run. The bench plays framepump (video
// chunks to 127.0.0.1:5000) and every consumer: 10 registered viewers, 10
// raw-UDP clients and the four streaming ports 3002-3005. The daemon and the
// floor both stay up, on different input ports, and take turns. The relay
// thread (the real daemon's "video source" thread, or the floor's thread
// here) runs alone on CPU 1; the bench's one thread, which sends and
// receives, and the daemon's other threads on CPU 0. Runs inside the test
// sandbox (see README.md).
//
// Per relay and chunk size:
//   saturated: a window of chunks always waits in the relay's input, so its
//     thread never idles; input MB per second of wall time and per second
//     the relay thread ran;
//   5 MB/s and 20 MB/s: chunks at a steady rate; the relay thread's CPU time
//     per input MB, and every datagram that did not reach its consumer.
#include <netinet/in.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/pause.h"
#include "tests/support/sandbox.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Process;

constexpr int kViewers = 10;
constexpr int kUdpClients = 10;
constexpr std::uint16_t kVideoIn = 5000;
constexpr std::uint16_t kBoxPort = 4242;
constexpr std::uint16_t kFirstUdpClientPort = 7000;  // client i: video on 7000 + 2i
constexpr std::array<std::uint16_t, 4> kStreamingPorts = {3002, 3003, 3004, 3005};
constexpr std::uint16_t kLastOutputPort = 3005;  // the last step of the fan-out
constexpr std::size_t kFramePayload = 3992;
constexpr std::size_t kFrameHeader = 12;
constexpr int kInputBufferBytes = 600000;  // as the daemon's video input
constexpr int kSinkBufferBytes = 16 << 20;
constexpr unsigned kRelayCpu = 1;
constexpr unsigned kBenchCpu = 0;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

const sockaddr* as_sockaddr(const sockaddr_in& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

UniqueFd udp_socket() {
  return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

void pin_to_cpu(pid_t tid, unsigned cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(tid, sizeof set, &set);
}

// What the scheduler counted for a thread (its schedstat): nanoseconds it
// ran, and nanoseconds it was ready to run but waited for the CPU (taken by
// other processes of the machine).
struct CpuTimes {
  std::uint64_t run_ns = 0;
  std::uint64_t wait_ns = 0;
};

CpuTimes cpu_times(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  CpuTimes times;
  in >> times.run_ns >> times.wait_ns;
  return times;
}

// ---------------------------------------------------------------------------
// The consumers

// Every receiving socket of the bench and what each got.
class Consumers {
 public:
  enum Kind { kViewer, kUdpClient, kStreaming };

  Consumers() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    for (int i = 0; i < kViewers; ++i) add(kViewer, 0);
    for (int i = 0; i < kUdpClients; ++i)
      add(kUdpClient, static_cast<std::uint16_t>(kFirstUdpClientPort + 2 * i));
    for (const std::uint16_t port : kStreamingPorts) add(kStreaming, port);
    for (const Sink& sink : sinks_) {
      if (sink.kind == kStreaming && sink.port == kLastOutputPort) last_output_ = &sink;
    }
  }

  bool ready() const {
    return std::all_of(sinks_.begin(), sinks_.end(),
                       [](const Sink& sink) { return static_cast<bool>(sink.fd); });
  }
  std::vector<std::uint16_t> viewer_ports() const { return ports_of(kViewer); }
  std::vector<std::uint16_t> udp_client_ports() const { return ports_of(kUdpClient); }
  std::vector<int> viewer_fds() const {
    std::vector<int> fds;
    for (const Sink& sink : sinks_) {
      if (sink.kind == kViewer) fds.push_back(sink.fd.get());
    }
    return fds;
  }

  void reset() {
    for (Sink& sink : sinks_) sink.datagrams = 0;
  }
  // Datagrams at the last output of the fan-out: chunks the relay is done with.
  std::uint64_t completed() const { return last_output_->datagrams; }
  // Video datagrams that a number of chunks should have left at all
  // consumers, and how many arrived.
  std::uint64_t expected(std::uint64_t chunks, std::size_t chunk_size) const {
    const std::uint64_t frames = (chunk_size + kFramePayload - 1) / kFramePayload;
    return chunks * (kViewers * frames + kUdpClients + kStreamingPorts.size());
  }
  // Where datagrams went missing, as "kind: missing, ..." (empty: nowhere).
  std::string shortfalls(std::uint64_t chunks, std::size_t chunk_size) const {
    const std::uint64_t frames = (chunk_size + kFramePayload - 1) / kFramePayload;
    std::string text;
    for (const Sink& sink : sinks_) {
      const std::uint64_t wanted = sink.kind == kViewer ? chunks * frames : chunks;
      if (sink.datagrams >= wanted) continue;
      static constexpr const char* kKinds[] = {"viewer", "udp client", "port"};
      text += std::string(text.empty() ? "" : ", ") + kKinds[sink.kind] + " " + std::to_string(sink.port) +
              ": " + std::to_string(wanted - sink.datagrams);
    }
    return text;
  }

  std::uint64_t received() const {
    std::uint64_t total = 0;
    for (const Sink& sink : sinks_) total += sink.datagrams;
    return total;
  }

  // Takes in what is waiting, waiting at most `timeout` for the first;
  // true when anything came.
  bool receive(std::chrono::nanoseconds timeout) {
    epoll_event events[32];
    const timespec wait{static_cast<time_t>(timeout.count() / 1'000'000'000),
                        static_cast<long>(timeout.count() % 1'000'000'000)};
    const int ready = epoll_pwait2(epoll_.get(), events, 32, &wait, nullptr);
    for (int i = 0; i < ready; ++i) drain(sinks_[events[i].data.u32]);
    return ready > 0;
  }

 private:
  struct Sink {
    Kind kind;
    std::uint16_t port;
    UniqueFd fd;
    std::uint64_t datagrams = 0;
  };

  void add(Kind kind, std::uint16_t port) {
    Sink sink{kind, port, udp_socket()};
    const sockaddr_in local = loopback(port);
    if (::bind(sink.fd.get(), as_sockaddr(local), sizeof local) != 0) sink.fd.reset();
    if (!sink.fd) {
      sinks_.push_back(std::move(sink));
      return;
    }
    setsockopt(sink.fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kSinkBufferBytes, sizeof kSinkBufferBytes);
    sink.port = test::local_port(sink.fd.get());
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(sinks_.size());
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, sink.fd.get(), &event);
    sinks_.push_back(std::move(sink));
  }

  std::vector<std::uint16_t> ports_of(Kind kind) const {
    std::vector<std::uint16_t> ports;
    for (const Sink& sink : sinks_) {
      if (sink.kind == kind) ports.push_back(sink.port);
    }
    return ports;
  }

  // Only the head of each datagram is copied out, so that taking in the
  // fan-out costs the bench's CPU much less than making it costs the
  // relay's. Viewers count their video frames only (channel 1), not the
  // status messages that the daemon sends them too.
  void drain(Sink& sink) {
    for (;;) {
      mmsghdr messages[kBatch] = {};
      iovec parts[kBatch];
      for (std::size_t i = 0; i < kBatch; ++i) {
        parts[i] = {heads_[i].data(), heads_[i].size()};
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      const int got =
          recvmmsg(sink.fd.get(), messages, static_cast<unsigned>(kBatch), MSG_DONTWAIT | MSG_TRUNC, nullptr);
      if (got <= 0) return;
      for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        const auto& head = heads_[i];
        if (sink.kind != kViewer || (messages[i].msg_len > kFrameHeader && head[0] == 'B' && head[1] == 1)) {
          ++sink.datagrams;
        }
      }
    }
  }

  static constexpr std::size_t kBatch = 64;

  UniqueFd epoll_;
  std::vector<Sink> sinks_;
  const Sink* last_output_ = nullptr;
  std::array<std::array<std::uint8_t, kFrameHeader>, kBatch> heads_{};
};

// ---------------------------------------------------------------------------
// The relays

class RelayUnderTest {
 public:
  virtual ~RelayUnderTest() = default;
  virtual const char* name() const = 0;
  virtual CpuTimes cpu() const = 0;
  // Where it takes framepump's chunks.
  virtual std::uint16_t input_port() const = 0;
};

// The floor: a plain recv/sendto relay of the same fan-out as the daemon's
// with the same settings. Per chunk: a frame per 3992 bytes built in one
// buffer and sent to each viewer, the chunk to each raw-UDP client with the
// 5-microsecond pause after each, then the chunk to 3002, 3003, 3004 and 3005.
class FloorRelay final : public RelayUnderTest {
 public:
  FloorRelay(const Consumers& consumers, std::uint16_t input_port) : input_port_(input_port) {
    for (const std::uint16_t port : consumers.viewer_ports()) viewers_.push_back(loopback(port));
    for (const std::uint16_t port : consumers.udp_client_ports()) clients_.push_back(loopback(port));
    for (std::size_t i = 0; i < kStreamingPorts.size(); ++i) {
      streaming_[i] = {udp_socket(), loopback(kStreamingPorts[i])};
    }
    const sockaddr_in local = loopback(input_port_);
    ::bind(input_.get(), as_sockaddr(local), sizeof local);
    setsockopt(input_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kInputBufferBytes, sizeof kInputBufferBytes);
    const timeval stop_check{0, 100'000};
    setsockopt(input_.get(), SOL_SOCKET, SO_RCVTIMEO, &stop_check, sizeof stop_check);
    thread_ = std::thread([this] { run(); });
    while (tid_.load() == 0) std::this_thread::yield();
  }
  ~FloorRelay() override {
    stop_.store(true);
    thread_.join();
  }

  const char* name() const override { return "floor"; }
  CpuTimes cpu() const override { return cpu_times(getpid(), tid_.load()); }
  std::uint16_t input_port() const override { return input_port_; }

 private:
  struct Output {
    UniqueFd socket;
    sockaddr_in to;
  };

  void run() {
    pin_to_cpu(0, kRelayCpu);
    tid_.store(gettid());
    std::vector<std::uint8_t> chunk(60000);
    while (!stop_.load(std::memory_order_relaxed)) {
      const ssize_t n = ::recv(input_.get(), chunk.data(), chunk.size(), 0);
      if (n > 0) fan_out(chunk.data(), static_cast<std::size_t>(n));
    }
  }

  void fan_out(const std::uint8_t* data, std::size_t length) {
    std::uint8_t frame[kFrameHeader + kFramePayload] = {'B', 1};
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
      pause_us(5);
    }
    for (const Output& output : streaming_) {
      ::sendto(output.socket.get(), data, length, 0, as_sockaddr(output.to), sizeof output.to);
    }
  }

  const std::uint16_t input_port_;
  UniqueFd input_ = udp_socket();
  UniqueFd viewer_socket_ = udp_socket();
  UniqueFd client_socket_ = udp_socket();
  std::vector<sockaddr_in> viewers_;
  std::vector<sockaddr_in> clients_;
  std::array<Output, kStreamingPorts.size()> streaming_;
  std::uint32_t sequence_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

// The real daemon, with raw UDP to the 10 clients and all four streaming
// outputs on, and the 10 viewers registered.
class Daemon final : public RelayUnderTest {
 public:
  explicit Daemon(const Consumers& consumers) : viewer_fds_(consumers.viewer_fds()) {
    std::string clients;
    for (const std::uint16_t port : consumers.udp_client_ports()) {
      clients += (clients.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port);
    }
    test::write_file(
        test::work_dir() + "/quillerbandix.conf",
        std::string("udp_enabled=1\nrtmp_enabled=1\nmpegts_enabled=1\ntcp_enabled=1\nrtsp_enabled=1\n") +
            "udp_clients=" + clients + "\n");
    process_ = std::make_unique<Process>(std::vector<std::string>{test::bin_path("quillerbandix")});
    if (!process_->wait_for_errors("Init P2P client\n", 5s)) return;
    keep_alive();
    for (const int fd : viewer_fds_) {
      if (test::receive(fd, 2s) != "B") return;  // the registration reply
    }
    tid_ = place_threads();
  }

  bool ready() const { return tid_ != 0; }
  const char* name() const override { return "quillerbandix"; }
  CpuTimes cpu() const override { return cpu_times(process_->pid(), tid_); }
  std::uint16_t input_port() const override { return kVideoIn; }
  // Registers the viewers again, as they must at least every 5 seconds.
  void keep_alive() const {
    std::string frame(kFrameHeader + 2, '\0');  // sub-command 0, all channels
    frame[0] = 'B';
    for (const int fd : viewer_fds_) test::send_datagram(fd, {"127.0.0.1", kBoxPort}, frame);
  }

 private:
  // The relay thread alone on the relay's CPU, every other thread of the
  // daemon (and those they start later) on the bench's; 0 if the relay
  // thread is not found.
  pid_t place_threads() const {
    const auto tasks = std::filesystem::path("/proc") / std::to_string(process_->pid()) / "task";
    pid_t relay = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      const pid_t tid = std::stoi(task.path().filename());
      const bool is_relay = test::read_file(task.path() / "comm") == "video source\n";
      pin_to_cpu(tid, is_relay ? kRelayCpu : kBenchCpu);
      if (is_relay) relay = tid;
    }
    return relay;
  }

  std::vector<int> viewer_fds_;
  std::unique_ptr<Process> process_;
  pid_t tid_ = 0;
};

// ---------------------------------------------------------------------------
// The drive

struct Saturated {
  double mb_per_s = 0;      // input taken in per second of wall time
  double mb_per_cpu_s = 0;  // input taken in per second the relay thread ran
  double idle = 0;          // share of the time the thread neither ran nor waited for the CPU
};

struct Paced {
  double cpu_ms_per_mb = 0;
  std::uint64_t lost = 0;  // datagrams that did not reach their consumer
  std::uint64_t sent = 0;  // datagrams that should have
};

class Driver {
 public:
  // `keep_alive` is called often; it registers the daemon's viewers again
  // when that is due.
  Driver(Consumers& consumers, RelayUnderTest& relay, std::function<void()> keep_alive)
      : consumers_(consumers), relay_(relay), keep_alive_(std::move(keep_alive)) {
    sender_ = udp_socket();
    const int buffer = 4 << 20;
    setsockopt(sender_.get(), SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
  }

  // Keeps `window` chunks waiting in the relay's input for `duration`,
  // measured after a warm-up.
  Saturated saturated(std::size_t chunk_size, std::uint64_t window, std::chrono::milliseconds duration) {
    prime(chunk_size);
    std::uint64_t sent = 0;
    const auto measure_from = Clock::now() + 300ms;
    const auto until = measure_from + duration;
    std::optional<std::pair<std::uint64_t, CpuTimes>> at_start;  // completed chunks, relay CPU
    while (Clock::now() < until) {
      while (sent - consumers_.completed() < window) send(chunk_size, sent++);
      consumers_.receive(1ms);
      tick();
      if (!at_start && Clock::now() >= measure_from) at_start = {{consumers_.completed(), relay_.cpu()}};
    }
    const std::uint64_t completed = consumers_.completed() - at_start->first;
    const CpuTimes cpu = relay_.cpu();
    settle();
    const double seconds = std::chrono::duration<double>(until - measure_from).count();
    const double mb = static_cast<double>(completed * chunk_size) / 1e6;
    const double ran_s = static_cast<double>(cpu.run_ns - at_start->second.run_ns) / 1e9;
    const double waited_s = static_cast<double>(cpu.wait_ns - at_start->second.wait_ns) / 1e9;
    return {mb / seconds, mb / ran_s, std::max(0.0, 1.0 - (ran_s + waited_s) / seconds)};
  }

  // Chunks at a steady `mb_per_s` for `duration`.
  Paced paced(std::size_t chunk_size, double mb_per_s, std::chrono::milliseconds duration) {
    prime(chunk_size);
    const auto period =
        std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(chunk_size) * 1e3 / mb_per_s));
    const auto total = static_cast<std::uint64_t>(std::chrono::nanoseconds(duration) / period);
    const std::uint64_t ran_before = relay_.cpu().run_ns;
    const auto start = Clock::now();
    for (std::uint64_t sent = 0; sent < total;) {
      const auto now = Clock::now();
      while (sent < total && start + period * static_cast<std::int64_t>(sent) <= now)
        send(chunk_size, sent++);
      const auto next = start + period * static_cast<std::int64_t>(sent);
      consumers_.receive(std::max<std::chrono::nanoseconds>(next - Clock::now(), 0ns));
      tick();
    }
    settle();
    Paced p;
    p.cpu_ms_per_mb = static_cast<double>(relay_.cpu().run_ns - ran_before) / 1e6 /
                      (static_cast<double>(total * chunk_size) / 1e6);
    p.sent = consumers_.expected(total, chunk_size);
    p.lost = p.sent - std::min(p.sent, consumers_.received());
    if (p.lost != 0) {
      std::fprintf(stderr, "relay_bench: %s, %zu bytes at %.0f MB/s: missing %s\n", relay_.name(), chunk_size,
                   mb_per_s, consumers_.shortfalls(total, chunk_size).c_str());
    }
    return p;
  }

 private:
  void send(std::size_t chunk_size, std::uint64_t index) {
    std::memcpy(chunk_.data(), &index, sizeof index);
    const sockaddr_in to = loopback(relay_.input_port());
    ::sendto(sender_.get(), chunk_.data(), chunk_size, 0, as_sockaddr(to), sizeof to);
  }

  // One chunk first, and the counts from zero once it is through. While
  // the other relay had its turn, the daemon's video link went down; the
  // first chunk after that waits for the video-start steps (two shell
  // commands), which is no part of the steady relay measured here.
  void prime(std::size_t chunk_size) {
    send(chunk_size, 0);
    settle();
    consumers_.reset();
  }

  // Until nothing came for 300 ms.
  void settle() {
    while (consumers_.receive(300ms)) tick();
  }

  void tick() { keep_alive_(); }

  Consumers& consumers_;
  RelayUnderTest& relay_;
  std::function<void()> keep_alive_;
  UniqueFd sender_;
  std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(60000, 0x5A);
};

// One relay's figures over the turns it took.
struct Figures {
  std::vector<Saturated> saturated;
  std::vector<Paced> at_5;
  std::vector<Paced> at_20;
};

template <typename T, typename Field>
double median(const std::vector<T>& values, Field field) {
  std::vector<double> picked;
  for (const T& value : values) picked.push_back(field(value));
  std::sort(picked.begin(), picked.end());
  return picked.empty() ? 0.0 : picked[picked.size() / 2];
}

template <typename T, typename Field>
std::pair<double, double> range(const std::vector<T>& values, Field field) {
  std::vector<double> picked;
  for (const T& value : values) picked.push_back(field(value));
  const auto [low, high] = std::minmax_element(picked.begin(), picked.end());
  return {*low, *high};
}

std::string losses(const std::vector<Paced>& runs) {
  std::uint64_t lost = 0;
  std::uint64_t sent = 0;
  int lossy = 0;
  for (const Paced& run : runs) {
    lost += run.lost;
    sent += run.sent;
    lossy += run.lost != 0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%llu/%llu (%d)", static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(sent), lossy);
  return text;
}

void print(std::size_t chunk_size, const char* relay, const Figures& f) {
  const auto wall = [](const Saturated& s) { return s.mb_per_s; };
  const auto per_cpu = [](const Saturated& s) { return s.mb_per_cpu_s; };
  const auto idle = [](const Saturated& s) { return s.idle * 100; };
  const auto cpu = [](const Paced& p) { return p.cpu_ms_per_mb; };
  const auto [low, high] = range(f.saturated, per_cpu);
  const auto [cpu_low, cpu_high] = range(f.at_5, cpu);
  std::printf("%-6zu %-14s %6.1f %6.1f %5.1f-%-5.1f %5.1f%% %6.1f %5.1f-%-5.1f %20s %22s\n", chunk_size,
              relay, median(f.saturated, wall), median(f.saturated, per_cpu), low, high,
              median(f.saturated, idle), median(f.at_5, cpu), cpu_low, cpu_high, losses(f.at_5).c_str(),
              losses(f.at_20).c_str());
  std::fflush(stdout);
}

constexpr std::uint16_t kFloorIn = 5100;

// Runs `measure` for the daemon and the floor by turns, `pairs` times, each
// going first every other time, so that both see the same machine.
template <typename Measure>
void by_turns(int pairs, RelayUnderTest& daemon, RelayUnderTest& floor, Measure measure) {
  for (int pair = 0; pair < pairs; ++pair) {
    for (int turn = 0; turn < 2; ++turn) measure((pair + turn) % 2 == 0 ? floor : daemon);
  }
}

// The median of the ratios of each turn of `a` to the turn of `b` next to
// it, and their range.
template <typename T, typename Field>
std::string paired_ratio(const std::vector<T>& a, const std::vector<T>& b, Field field) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(field(a[i]) / field(b[i]));
  const auto identity = [](double value) { return value; };
  const auto [low, high] = range(ratios, identity);
  char text[64];
  std::snprintf(text, sizeof text, "%.3f (%.2f-%.2f)", median(ratios, identity), low, high);
  return text;
}

}  // namespace
}  // namespace qbx::bench

int main(int argc, char** argv) {
  using namespace qbx::bench;
  static_cast<void>(qbx::test::sandbox_dir());  // ends the bench outside a sandbox
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  if (std::thread::hardware_concurrency() < 2) {
    std::fprintf(stderr, "relay_bench: needs two CPUs\n");
    return 1;
  }
  pin_to_cpu(0, kBenchCpu);
  prctl(PR_SET_TIMERSLACK, 1UL);
  Consumers consumers;
  if (!consumers.ready()) {
    std::fprintf(stderr, "relay_bench: cannot bind the consumers' ports\n");
    return 1;
  }
  Daemon daemon(consumers);
  if (!daemon.ready()) {
    std::fprintf(stderr, "relay_bench: the daemon did not come up with its viewers\n");
    return 1;
  }
  FloorRelay floor(consumers, kFloorIn);
  auto last_registration = Clock::now();
  const auto keep_alive = [&daemon, &last_registration] {
    if (Clock::now() - last_registration < 2s) return;
    daemon.keep_alive();
    last_registration = Clock::now();
  };

  std::printf(
      "%d turns each; medians and ranges. MB/cpu: input MB per second the relay thread ran, saturated;\n"
      "ms/MB: its CPU time per input MB at 5 MB/s; lost: datagrams lost/sent (turns with loss)\n",
      pairs);
  std::printf("%-6s %-14s %6s %6s %11s %6s %6s %11s %20s %22s\n", "chunk", "relay", "MB/s", "MB/cpu", "range",
              "idle", "ms/MB", "range", "lost@5MB/s", "lost@20MB/s");
  for (const std::size_t chunk_size : {60000u, 1400u}) {
    std::map<const RelayUnderTest*, Figures> figures;
    const std::uint64_t window = chunk_size > 10000 ? 6 : 64;
    by_turns(pairs, daemon, floor, [&](RelayUnderTest& relay) {
      figures[&relay].saturated.push_back(
          Driver(consumers, relay, keep_alive).saturated(chunk_size, window, 1s));
    });
    by_turns(pairs, daemon, floor, [&](RelayUnderTest& relay) {
      figures[&relay].at_5.push_back(Driver(consumers, relay, keep_alive).paced(chunk_size, 5.0, 2s));
    });
    by_turns(std::max(1, pairs / 2), daemon, floor, [&](RelayUnderTest& relay) {
      figures[&relay].at_20.push_back(Driver(consumers, relay, keep_alive).paced(chunk_size, 20.0, 2s));
    });
    const Figures& f = figures[&floor];
    const Figures& d = figures[&daemon];
    print(chunk_size, "floor", f);
    print(chunk_size, "quillerbandix", d);
    const auto cpu = [](const Paced& p) { return p.cpu_ms_per_mb; };
    const auto per_cpu = [](const Saturated& s) { return s.mb_per_cpu_s; };
    std::printf("%-6zu ratio quillerbandix/floor, turn by turn: MB/cpu %s, ms/MB %s\n", chunk_size,
                paired_ratio(d.saturated, f.saturated, per_cpu).c_str(),
                paired_ratio(d.at_5, f.at_5, cpu).c_str());
  }
  return 0;
}
