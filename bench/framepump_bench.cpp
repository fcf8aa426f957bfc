// framepump_bench: framepump's camera-to-daemon path against the least a pump
// can do on it, under the same camera. camera_video plays the camera's video
// service in the camera rig (192.168.1.3:9000, UDT with the unpaced
// congestion class, camsim's clip looped); the bench plays the consumers a
// box has on loopback: the daemon's video port 5000, the local copy's port
// 30000 and the recorder's 3010 (recording stays off, so 3010 gets nothing).
// Each turn starts a fresh camera and one pump: the real build/bin/framepump
// -i qbxcam0, or the minimal pump (minimal_pump.h), which is this program
// started again with --minimal-pump. The two take turns, each going first
// every other time. Runs inside the test sandbox (see README.md).
//
// Per pump and camera rate (5 MB/s; the clip at its own 30 pictures a
// second, the camera's real rate; as fast as the pump takes it): the pump
// process's CPU time (all its threads, from their schedstat) per MB of the
// stream, also by thread, the stream's MB per second, and whether every
// consumer got the stream in order and without loss.
//
//   framepump_bench [PAIRS] [-v]     PAIRS: turns of each pump per rate
//                                    (default 8); -v: each turn's threads
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/camera_stream.h"
#include "bench/minimal_pump.h"
#include "bench/process_stats.h"
#include "common/relaxed.h"
#include "common/shared_records.h"
#include "framepump/keyframe_prefix.h"
#include "tests/support/sandbox.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Process;

constexpr std::uint16_t kDaemonPort = 5000;
constexpr std::uint16_t kLocalCopyPort = 30000;
constexpr std::uint16_t kRecordingPort = 3010;
constexpr int kSinkBuffer = 32 << 20;
constexpr auto kCameraStartTimeout = 90s;  // the first run of a machine makes the clip
constexpr auto kStreamTimeout = 10s;
constexpr auto kWarmUp = 1s;

// ---------------------------------------------------------------------------
// The consumers

// Datagrams the kernel dropped at the loopback UDP socket bound to `port`
// because its buffer was full (the last column of /proc/net/udp).
std::uint64_t udp_drops(std::uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", unsigned{port});
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, field;
    fields >> slot >> address;
    if (address != local) continue;
    std::uint64_t drops = 0;
    while (fields >> field) drops = std::strtoull(field.c_str(), nullptr, 10);
    return drops;
  }
  return 0;
}

class Consumers {
 public:
  explicit Consumers(const CameraStream& stream)
      : epoll_(epoll_create1(EPOLL_CLOEXEC)),
        sinks_{Sink{kDaemonPort, {}, StreamCheck(stream.bytes, framepump::kKeyframePrefix)},
               Sink{kLocalCopyPort, {}, StreamCheck(stream.bytes)},
               Sink{kRecordingPort, {}, StreamCheck(stream.bytes)}} {
    for (std::size_t i = 0; i < sinks_.size(); ++i) {
      Sink& sink = sinks_[i];
      sink.fd = test::udp_socket({"127.0.0.1", sink.port});
      if (!sink.fd) continue;
      setsockopt(sink.fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kSinkBuffer, sizeof kSinkBuffer);
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = static_cast<std::uint32_t>(i);
      epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, sink.fd.get(), &event);
    }
  }

  bool ready() const {
    return std::all_of(sinks_.begin(), sinks_.end(), [](const Sink& sink) { return bool(sink.fd); });
  }
  // What the last pump left waiting goes first.
  void reset() {
    for (Sink& sink : sinks_) {
      drain(sink);
      sink.check.reset();
    }
  }
  const StreamCheck& daemon() const { return sinks_[0].check; }
  const StreamCheck& local_copy() const { return sinks_[1].check; }
  const StreamCheck& recording() const { return sinks_[2].check; }

  // Takes in everything until `until`.
  void receive_until(Clock::time_point until) {
    for (auto now = Clock::now(); now < until; now = Clock::now()) receive(until - now);
  }
  // Takes in everything until `done` holds; false if it does not by `timeout`.
  template <typename Done>
  bool receive_until(Done done, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() >= until) return false;
      receive(10ms);
    }
    return true;
  }

 private:
  struct Sink {
    std::uint16_t port;
    UniqueFd fd;
    StreamCheck check;
  };

  void receive(Clock::duration timeout) {
    epoll_event events[4];
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const int ready = epoll_pwait2(epoll_.get(), events, 4, &wait, nullptr);
    for (int i = 0; i < ready; ++i) drain(sinks_[events[i].data.u32]);
  }

  // Only the heads are copied out (see StreamCheck).
  void drain(Sink& sink) {
    for (;;) {
      const ssize_t size = ::recv(sink.fd.get(), head_.data(), head_.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (size < 0) return;
      sink.check.take(head_.data(), static_cast<std::size_t>(size));
    }
  }

  UniqueFd epoll_;
  std::array<Sink, 3> sinks_;
  std::array<std::uint8_t, StreamCheck::kHead> head_{};
};

// ---------------------------------------------------------------------------
// The turns

enum class Pump { kFramepump, kMinimal };

const char* name_of(Pump pump) {
  return pump == Pump::kFramepump ? "framepump" : "minimal";
}

struct Turn {
  double mb = 0;                           // stream MB through the pump while measured
  double mb_per_s = 0;                     // of that, per second of wall time
  double cpu_ms_per_mb = 0;                // the pump process's CPU time per MB
  double pump_cpu = 0;                     // the pump's CPU time per wall time (1: one core)
  double camera_cpu = 0;                   // the camera's
  std::uint64_t breaks = 0;                // datagrams that did not continue the stream, at 5000 and 30000
  std::uint64_t dropped = 0;               // datagrams dropped at those two consumers' full sockets
  bool intact = true;                      // and 3010 got nothing, and the pump still ran at the end
  std::vector<ThreadCpu> threads;          // each thread's CPU time while measured
  std::vector<std::size_t> roles;          // of each thread, in kRoles
  std::array<double, 4> role_ms_per_mb{};  // by kRoles
  double loop_runs_per_mb = 0;             // the pump loop's wake-ups: about the chunks it read
};

// What the threads of a pump do. UDT gives each UDP port it uses a thread
// that waits for its packets (recvmsg); the one on framepump's video server
// port 9000 is told apart from the camera connection's by the socket it
// waits on. The pump loop (framepump's StreamThread, the minimal pump's
// only thread of its own) is the busiest of the others; the rest (the
// watchdog, the video server's accept, UDT's other threads) take next to
// nothing.
enum Role : std::size_t { kCameraReceive, kPumpLoop, kServerReceive, kRest };
constexpr std::array<const char*, 4> kRoles = {"camera UDT recv", "pump loop", "server UDT recv", "the rest"};
constexpr std::uint16_t kVideoServerPort = 9000;

struct Snapshot {
  Clock::time_point at;
  std::uint64_t bytes = 0;
  std::vector<ThreadCpu> pump;
  std::uint64_t camera_ns = 0;
  // By thread of the pump: the UDP port it was seen waiting on, if any.
  std::vector<std::optional<std::uint16_t>> receive_ports;
};

// Looks at the threads' system calls until every UDT receiving thread that
// `pump` has (framepump: the camera's and the video server's) has been seen
// waiting, or a while has passed: a busy one is not always waiting.
std::vector<std::optional<std::uint16_t>> receive_ports(pid_t pid, const std::vector<ThreadCpu>& threads,
                                                        Pump pump) {
  std::vector<std::optional<std::uint16_t>> ports(threads.size());
  const auto seen = [&] {
    return std::count_if(ports.begin(), ports.end(), [](const auto& port) { return port.has_value(); });
  };
  const long wanted = pump == Pump::kFramepump ? 2 : 1;
  for (int look = 0; look < 200 && seen() < wanted; ++look) {
    for (std::size_t i = 0; i < threads.size(); ++i) {
      if (!ports[i]) ports[i] = udp_port_waited_on(pid, threads[i].tid);
    }
    std::this_thread::sleep_for(1ms);
  }
  return ports;
}

// The busiest thread that has no role yet; threads.size() if none.
std::size_t busiest_without_role(const std::vector<ThreadCpu>& threads, const std::vector<Role>& roles) {
  std::size_t busiest = threads.size();
  for (std::size_t i = 0; i < threads.size(); ++i) {
    if (roles[i] == kRest && (busiest == threads.size() || threads[i].run_ns > threads[busiest].run_ns))
      busiest = i;
  }
  return busiest;
}

std::vector<Role> roles_of(const std::vector<ThreadCpu>& threads,
                           const std::vector<std::optional<std::uint16_t>>& ports) {
  std::vector<Role> roles(threads.size(), kRest);
  for (std::size_t i = 0; i < threads.size(); ++i) {
    if (ports[i]) roles[i] = *ports[i] == kVideoServerPort ? kServerReceive : kCameraReceive;
  }
  // A busy receiving thread may never have been seen waiting: the busiest
  // thread then, as it is in every turn where it was seen.
  for (const Role role : {kCameraReceive, kPumpLoop}) {
    if (std::find(roles.begin(), roles.end(), role) != roles.end()) continue;
    const std::size_t busiest = busiest_without_role(threads, roles);
    if (busiest < threads.size()) roles[busiest] = role;
  }
  return roles;
}

std::string self_path() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

class Bench {
 public:
  Bench(const test::CameraRig& rig, Consumers& consumers) : rig_(rig), consumers_(consumers) {}

  // One turn of `pump` under a fresh camera at `mb_per_s` (nothing: flat
  // out), measured for `duration` after a warm-up; nothing if it did not
  // come up.
  std::optional<Turn> run(Pump pump, std::optional<double> mb_per_s, Clock::duration duration) {
    std::vector<std::string> camera_argv{bench_dir_ + "/camera_video"};
    if (mb_per_s) camera_argv.insert(camera_argv.end(), {"--rate", std::to_string(*mb_per_s)});
    Process camera = rig_.start_in_camera(camera_argv);
    if (!camera.wait_for_output("listening\n", kCameraStartTimeout)) {
      std::fprintf(stderr, "framepump_bench: the camera did not come up: %s\n", camera.errors().c_str());
      return std::nullopt;
    }
    consumers_.reset();
    const std::uint64_t dropped_before = consumer_drops();
    Process process(pump == Pump::kFramepump
                        ? std::vector<std::string>{test::bin_path("framepump"), "-i", "qbxcam0"}
                        : std::vector<std::string>{self_path(), "--minimal-pump"});
    if (!consumers_.receive_until([&] { return consumers_.local_copy().bytes() > 0; }, kStreamTimeout)) {
      std::fprintf(stderr, "framepump_bench: no stream through %s: %s\n", name_of(pump),
                   process.errors().c_str());
      return std::nullopt;
    }
    consumers_.receive_until(Clock::now() + kWarmUp);
    const Snapshot before = snapshot(process, camera);
    consumers_.receive_until(before.at + duration);
    Snapshot after = snapshot(process, camera);
    after.receive_ports = receive_ports(process.pid(), after.pump, pump);
    const bool ran = process.running();
    if (!ran)
      std::fprintf(stderr, "framepump_bench: %s ended: %s\n", name_of(pump), process.errors().c_str());
    Turn turn = figures(before, after, ran);
    turn.dropped = consumer_drops() - dropped_before;
    return turn;
  }

 private:
  static std::uint64_t consumer_drops() { return udp_drops(kDaemonPort) + udp_drops(kLocalCopyPort); }

  Snapshot snapshot(Process& pump, Process& camera) const {
    Snapshot s;
    s.at = Clock::now();
    s.bytes = consumers_.local_copy().bytes();
    s.pump = thread_cpu(pump.pid());
    s.camera_ns = process_cpu_ns(camera.pid());
    return s;
  }

  Turn figures(const Snapshot& before, const Snapshot& after, bool ran) const {
    Turn turn;
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    turn.mb = static_cast<double>(after.bytes - before.bytes) / 1e6;
    turn.mb_per_s = turn.mb / seconds;
    std::uint64_t pump_ns = 0;
    for (const ThreadCpu& thread : after.pump) {
      ThreadCpu spent = thread;
      for (const ThreadCpu& earlier : before.pump) {
        if (earlier.tid != thread.tid) continue;
        spent.run_ns -= earlier.run_ns;
        spent.runs -= earlier.runs;
      }
      pump_ns += spent.run_ns;
      turn.threads.push_back(spent);
    }
    turn.cpu_ms_per_mb = static_cast<double>(pump_ns) / 1e6 / turn.mb;
    const std::vector<Role> roles = roles_of(after.pump, after.receive_ports);
    for (std::size_t i = 0; i < turn.threads.size(); ++i) {
      turn.roles.push_back(roles[i]);
      turn.role_ms_per_mb[roles[i]] += static_cast<double>(turn.threads[i].run_ns) / 1e6 / turn.mb;
      if (roles[i] == kPumpLoop) turn.loop_runs_per_mb = static_cast<double>(turn.threads[i].runs) / turn.mb;
    }
    turn.pump_cpu = static_cast<double>(pump_ns) / 1e9 / seconds;
    turn.camera_cpu = static_cast<double>(after.camera_ns - before.camera_ns) / 1e9 / seconds;
    turn.breaks = consumers_.daemon().breaks() + consumers_.local_copy().breaks();
    turn.intact = turn.breaks == 0 && consumers_.recording().datagrams() == 0 && ran;
    return turn;
  }

  const test::CameraRig& rig_;
  Consumers& consumers_;
  const std::string bench_dir_ = std::filesystem::path(self_path()).parent_path().string();
};

// ---------------------------------------------------------------------------
// The figures

template <typename Field>
std::vector<double> picked(const std::vector<Turn>& turns, Field field) {
  std::vector<double> values;
  for (const Turn& turn : turns) values.push_back(field(turn));
  return values;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// "median (least-most)", with `decimals` places.
std::string spread(const std::vector<double>& values, int decimals = 1) {
  if (values.empty()) return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, median(values), decimals, *low, decimals,
                *high);
  return text;
}

void print_turn(Pump pump, const char* rate, const Turn& turn, bool threads) {
  std::printf("  turn %-9s %-8s %6.2f MB/s %7.2f ms/MB  pump %5.1f%%  camera %5.1f%%", name_of(pump), rate,
              turn.mb_per_s, turn.cpu_ms_per_mb, turn.pump_cpu * 100, turn.camera_cpu * 100);
  if (!turn.intact) {
    std::printf("  NOT INTACT: %llu breaks, %llu dropped at the consumers",
                static_cast<unsigned long long>(turn.breaks), static_cast<unsigned long long>(turn.dropped));
  }
  std::printf("\n");
  if (!threads) return;
  for (std::size_t i = 0; i < turn.threads.size(); ++i) {
    const ThreadCpu& thread = turn.threads[i];
    std::printf("    thread %-7d %-16s %-16s %8.1f ms %8llu runs\n", thread.tid, thread.name.c_str(),
                kRoles[turn.roles[i]], static_cast<double>(thread.run_ns) / 1e6,
                static_cast<unsigned long long>(thread.runs));
  }
  std::fflush(stdout);
}

void print_rate(const char* rate, std::map<Pump, std::vector<Turn>>& turns) {
  const auto cpu = [](const Turn& t) { return t.cpu_ms_per_mb; };
  const auto wall = [](const Turn& t) { return t.mb_per_s; };
  const auto share = [](const Turn& t) { return t.pump_cpu * 100; };
  const auto camera = [](const Turn& t) { return t.camera_cpu * 100; };
  for (const Pump pump : {Pump::kFramepump, Pump::kMinimal}) {
    const std::vector<Turn>& t = turns[pump];
    const auto intact = std::count_if(t.begin(), t.end(), [](const Turn& turn) { return turn.intact; });
    std::printf("%-8s %-10s %-22s %-22s %-22s %-22s %zd/%zu\n", rate, name_of(pump),
                spread(picked(t, cpu)).c_str(), spread(picked(t, wall)).c_str(),
                spread(picked(t, share)).c_str(), spread(picked(t, camera)).c_str(), intact, t.size());
  }
  std::printf("%-8s by thread, ms/MB:", rate);
  for (const char* role : kRoles) std::printf(" %-17s", role);
  std::printf(" %s\n", "loop wake-ups/MB");
  for (const Pump pump : {Pump::kFramepump, Pump::kMinimal}) {
    std::printf("%-8s %-19s", rate, name_of(pump));
    for (std::size_t role = 0; role < kRoles.size(); ++role) {
      std::printf(
          " %-17s",
          spread(picked(turns[pump], [role](const Turn& t) { return t.role_ms_per_mb[role]; }), 2).c_str());
    }
    std::printf(" %s\n",
                spread(picked(turns[pump], [](const Turn& t) { return t.loop_runs_per_mb; }), 0).c_str());
  }
  std::vector<double> ratios;
  const auto& f = turns[Pump::kFramepump];
  const auto& m = turns[Pump::kMinimal];
  for (std::size_t i = 0; i < std::min(f.size(), m.size()); ++i)
    ratios.push_back(f[i].cpu_ms_per_mb / m[i].cpu_ms_per_mb);
  std::printf("%-8s ms/MB framepump / minimal, turn by turn: %s\n", rate, spread(ratios, 3).c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace qbx::bench

int main(int argc, char** argv) {
  using namespace qbx::bench;
  if (argc == 2 && std::strcmp(argv[1], "--minimal-pump") == 0) run_minimal_pump();
  int pairs = 8;
  bool threads = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      threads = true;
    } else if (std::atoi(argv[i]) > 0) {
      pairs = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr, "usage: framepump_bench [PAIRS] [-v]\n");
      return 2;
    }
  }
  static_cast<void>(qbx::test::sandbox_dir());  // ends the bench outside a sandbox
  qbx::test::CameraRig rig;
  if (!rig.ready()) {
    std::fprintf(stderr,
                 "framepump_bench: the camera rig is not up; run me through tests/sandbox/run-sandboxed\n");
    return 1;
  }
  const std::optional<CameraStream> stream = load_camera_stream();
  if (!stream) return 1;
  Consumers consumers(*stream);
  qbx::HudRecord* hud = qbx::open_hud_record();
  if (!consumers.ready() || hud == nullptr) {
    std::fprintf(stderr, "framepump_bench: cannot bind the consumers' ports or map the HUD record\n");
    return 1;
  }
  // As the daemon has it with a DM368 camera on the link, no viewer and no
  // recording: framepump checks the stream's kind once, on its first chunk.
  qbx::store_relaxed(hud->cam_status_44, 1);
  Bench bench(rig, consumers);

  struct Rate {
    const char* name;
    std::optional<double> mb_per_s;
    std::chrono::seconds measured;
  };
  // The clip at its own 30 pictures a second is the camera's real rate,
  // about 0.4 MB/s.
  const double clip_rate =
      static_cast<double>(stream->bytes.size()) * 30 / static_cast<double>(stream->picture_ends.size()) / 1e6;
  const Rate rates[] = {{"5 MB/s", 5.0, 5s}, {"30 fps", clip_rate, 8s}, {"flat out", std::nullopt, 3s}};
  std::printf("%d turns of each pump per rate, each measured after a %lld s warm-up; 30 fps: %.3f MB/s\n",
              pairs, static_cast<long long>(kWarmUp.count()), clip_rate);
  for (const Rate& rate : rates) {
    std::map<Pump, std::vector<Turn>> turns;
    for (int pair = 0; pair < pairs; ++pair) {
      for (int turn = 0; turn < 2; ++turn) {
        const Pump pump = (pair + turn) % 2 == 0 ? Pump::kFramepump : Pump::kMinimal;
        const std::optional<Turn> figures = bench.run(pump, rate.mb_per_s, rate.measured);
        if (!figures) return 1;
        print_turn(pump, rate.name, *figures, threads);
        turns[pump].push_back(*figures);
      }
    }
    std::printf("%-8s %-10s %-22s %-22s %-22s %-22s %s\n", "rate", "pump", "ms/MB", "MB/s", "pump CPU %",
                "camera CPU %", "intact");
    print_rate(rate.name, turns);
  }
  return 0;
}
