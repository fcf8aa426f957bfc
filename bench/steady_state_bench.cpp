// steady_state_bench: the whole box for a minute of video, and what its three
// programs hold in memory. In the camera rig, camsim plays the camera's
// control side (192.168.1.2:5678, status pushes of a DM368 camera) and
// camera_video its video service at 5 MB/s; on the box side run the daemon
// (configured with the camera on qbxcam0), packetpump -i qbxcam0 and
// framepump -i qbxcam0 as the start-up scripts start them, and the bench
// plays two registered viewers and the consumer of framepump's local copy
// (port 30000). Runs inside the test sandbox (see README.md).
//
// For each program: threads, VmRSS and its split (anonymous, file-backed,
// shared memory; /proc/<pid>/status), its Pss and split (smaps_rollup) when
// the daemon idles before the pumps start, once video reaches the viewers,
// and after the minute, with the largest over the minute; CPU time over the
// minute. Then the daemon's memory by mapping after the minute.
//
//   steady_state_bench [SECONDS] [MB/s]    default 60 s at 5 MB/s
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/support/sandbox.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Process;

constexpr int kViewers = 2;
constexpr test::Endpoint kBox{"127.0.0.1", 4242};
constexpr std::uint16_t kLocalCopyPort = 30000;
constexpr std::uint16_t kRecordingPort = 3010;
constexpr int kSocketBuffer = 8 << 20;
constexpr std::size_t kFrameHeader = 12;
constexpr auto kRegisterEvery = 2s;  // the daemon drops a viewer after 5 s without
constexpr auto kStartTimeout = 90s;  // the first run of a machine makes the clip
constexpr std::size_t kLargestMappings = 20;
// The libraries the daemon loads for itself; every other one comes with
// libcurl. (A library's zeroed data lies in nameless mappings beside it.)
constexpr const char* kOwnLibraries[] = {"libc.so",  "libm.so",     "libstdc++.so", "libgcc_s.so",
                                         "ld-linux", "libcjson.so", "libinih.so"};

const char* const kConfig =
    "camera_iface=qbxcam0\n"
    "hdmi_enabled=1\nudp_enabled=0\nrtmp_enabled=0\nrecord_enabled=0\naudio_enabled=0\n"
    "rc_input_enabled=1\nrc_input_map=pan,tilt,record\njoystick_enabled=0\nserver_enabled=0\n";

// The bench's end of the box's loopback traffic: the viewers, which count
// the video frames (channel 1) they get, and framepump's local consumers.
// One thread takes everything in, copying out only each datagram's head.
class Consumers {
 public:
  Consumers() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    for (int i = 0; i < kViewers; ++i) add(test::udp_socket({"127.0.0.1", 0}), true);
    add(test::udp_socket({"127.0.0.1", kLocalCopyPort}), false);
    add(test::udp_socket({"127.0.0.1", kRecordingPort}), false);
  }
  ~Consumers() { stop(); }

  bool ready() const {
    return std::all_of(sinks_.begin(), sinks_.end(), [](const Sink& sink) { return bool(sink.fd); });
  }
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // Registers every viewer (again): all channels.
  void register_viewers() const {
    for (const Sink& sink : sinks_) {
      if (sink.viewer) test::send_datagram(sink.fd.get(), kBox, test::viewer_frame(std::string(2, '\0')));
    }
  }
  // Video payload bytes the viewer that got the least has had.
  std::uint64_t least_viewer_video() const {
    std::uint64_t least = UINT64_MAX;
    for (const Sink& sink : sinks_) {
      if (sink.viewer) least = std::min(least, sink.bytes.load());
    }
    return least;
  }
  std::uint64_t local_copy_bytes() const { return sinks_[kViewers].bytes.load(); }

 private:
  struct Sink {
    UniqueFd fd;
    bool viewer = false;
    std::atomic<std::uint64_t> bytes{0};
  };

  void add(UniqueFd fd, bool viewer) {
    Sink& sink = sinks_[count_++];
    sink.fd = std::move(fd);
    sink.viewer = viewer;
    if (!sink.fd) return;
    setsockopt(sink.fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBuffer, sizeof kSocketBuffer);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &sink;
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, sink.fd.get(), &event);
  }

  void run() {
    std::array<std::uint8_t, kFrameHeader> head{};
    while (!stop_.load()) {
      epoll_event events[kViewers + 2];
      const int ready = epoll_wait(epoll_.get(), events, kViewers + 2, 100);
      for (int i = 0; i < ready; ++i) {
        Sink& sink = *static_cast<Sink*>(events[i].data.ptr);
        for (;;) {
          const ssize_t size = ::recv(sink.fd.get(), head.data(), head.size(), MSG_DONTWAIT | MSG_TRUNC);
          if (size < 0) break;
          const auto length = static_cast<std::size_t>(size);
          if (!sink.viewer) {
            sink.bytes += length;
          } else if (length > kFrameHeader && head[0] == 'B' && head[1] == 1) {
            sink.bytes += length - kFrameHeader;
          }
        }
      }
    }
  }

  UniqueFd epoll_;
  std::array<Sink, kViewers + 2> sinks_;
  std::size_t count_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Program {
  const char* name;
  pid_t pid;
};

struct Moment {
  std::vector<MemoryFigures> memory;  // one per program
  std::vector<std::uint64_t> cpu_ns;
  Clock::time_point at;
};

Moment sample(const std::vector<Program>& programs) {
  Moment moment;
  moment.at = Clock::now();
  for (const Program& program : programs) {
    moment.memory.push_back(memory_figures(program.pid));
    moment.cpu_ns.push_back(process_cpu_ns(program.pid));
  }
  return moment;
}

void print_memory_header() {
  std::printf("%-13s %-16s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", "program", "when", "threads", "RSS",
              "anon", "file", "shmem", "Pss", "anon", "file", "shmem");
}

void print_memory(const char* program, const char* when, const MemoryFigures& m) {
  std::printf("%-13s %-16s %7ld %7ld %7ld %7ld %7ld %7ld %7ld %7ld %7ld\n", program, when, m.threads, m.rss,
              m.rss_anon, m.rss_file, m.rss_shmem, m.pss, m.pss_anon, m.pss_file, m.pss_shmem);
}

// The largest of each figure over the samples.
MemoryFigures most_of(const std::vector<MemoryFigures>& samples) {
  MemoryFigures most;
  for (const MemoryFigures& m : samples) {
    most.threads = std::max(most.threads, m.threads);
    most.rss = std::max(most.rss, m.rss);
    most.rss_anon = std::max(most.rss_anon, m.rss_anon);
    most.rss_file = std::max(most.rss_file, m.rss_file);
    most.rss_shmem = std::max(most.rss_shmem, m.rss_shmem);
    most.pss = std::max(most.pss, m.pss);
    most.pss_anon = std::max(most.pss_anon, m.pss_anon);
    most.pss_file = std::max(most.pss_file, m.pss_file);
    most.pss_shmem = std::max(most.pss_shmem, m.pss_shmem);
  }
  return most;
}

std::string short_name(const std::string& name) {
  if (name.empty() || name[0] != '/') return name;
  return std::filesystem::path(name).filename().string();
}

void print_mappings(pid_t pid) {
  const std::vector<MappedMemory> mappings = mapped_memory(pid);
  long rss = 0, pss = 0, anonymous = 0;
  for (const MappedMemory& m : mappings) {
    rss += m.rss_kb;
    pss += m.pss_kb;
    anonymous += m.anonymous_kb;
  }
  std::printf("\nthe daemon's memory by mapping (kB; anon: private pages written to)\n");
  std::printf("%-36s %7s %7s %7s\n", "mapping", "Rss", "Pss", "anon");
  std::size_t shown = 0;
  long rest_rss = 0, rest_pss = 0, rest_anonymous = 0;
  for (const MappedMemory& m : mappings) {
    if (shown++ < kLargestMappings) {
      std::printf("%-36s %7ld %7ld %7ld\n", short_name(m.name).c_str(), m.rss_kb, m.pss_kb, m.anonymous_kb);
      continue;
    }
    rest_rss += m.rss_kb;
    rest_pss += m.pss_kb;
    rest_anonymous += m.anonymous_kb;
  }
  std::printf("%-36s %7ld %7ld %7ld\n", "(the other mappings)", rest_rss, rest_pss, rest_anonymous);
  std::printf("%-36s %7ld %7ld %7ld\n", "all", rss, pss, anonymous);

  std::array<MappedMemory, 4> kinds{};
  kinds[0].name = "the program, C and C++ runtime, cJSON, inih";
  kinds[1].name = "libcurl and the libraries it loads";
  kinds[2].name = "heap, stacks, nameless";
  kinds[3].name = "the rest (shared records, vdso, ...)";
  for (const MappedMemory& m : mappings) {
    const std::string file = short_name(m.name);
    const bool library = file.find(".so") != std::string::npos;
    const bool own = m.name.ends_with("/quillerbandix") ||
                     std::any_of(std::begin(kOwnLibraries), std::end(kOwnLibraries),
                                 [&](const char* own_library) { return file.starts_with(own_library); });
    const bool anonymous_kind = m.name == "[heap]" || m.name == "[anon]" || m.name.starts_with("[stack");
    MappedMemory& kind = kinds[own ? 0 : library ? 1 : anonymous_kind ? 2 : 3];
    kind.rss_kb += m.rss_kb;
    kind.pss_kb += m.pss_kb;
    kind.anonymous_kb += m.anonymous_kb;
  }
  std::printf("\n%-44s %7s %7s %7s\n", "the daemon's memory by kind", "Rss", "Pss", "anon");
  for (const MappedMemory& kind : kinds) {
    std::printf("%-44s %7ld %7ld %7ld\n", kind.name.c_str(), kind.rss_kb, kind.pss_kb, kind.anonymous_kb);
  }
}

}  // namespace
}  // namespace qbx::bench

int main(int argc, char** argv) {
  using namespace qbx::bench;
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const double mb_per_s = argc > 2 && std::atof(argv[2]) > 0 ? std::atof(argv[2]) : 5.0;
  static_cast<void>(qbx::test::sandbox_dir());  // ends the bench outside a sandbox
  qbx::test::CameraRig rig;
  if (!rig.ready()) {
    std::fprintf(
        stderr, "steady_state_bench: the camera rig is not up; run me through tests/sandbox/run-sandboxed\n");
    return 1;
  }
  Consumers consumers;
  if (!consumers.ready()) {
    std::fprintf(stderr, "steady_state_bench: cannot bind the consumers' ports\n");
    return 1;
  }
  const std::string bench_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  Process camsim = rig.start_in_camera({qbx::test::bin_path("camsim")});
  Process camera_video =
      rig.start_in_camera({bench_dir + "/camera_video", "--rate", std::to_string(mb_per_s)});
  if (!camsim.wait_for_output("listening on", kStartTimeout) ||
      !camera_video.wait_for_output("listening\n", kStartTimeout)) {
    std::fprintf(stderr, "steady_state_bench: the camera did not come up: %s%s\n", camsim.errors().c_str(),
                 camera_video.errors().c_str());
    return 1;
  }

  qbx::test::write_file(qbx::test::work_dir() + "/quillerbandix.conf", kConfig);
  Process daemon({qbx::test::bin_path("quillerbandix")});
  if (!daemon.wait_for_errors("Init P2P client\n", 15s)) {
    std::fprintf(stderr, "steady_state_bench: the daemon did not come up: %s\n", daemon.errors().c_str());
    return 1;
  }
  // The daemon alone, settled: its status loop has run (every 3 s).
  std::this_thread::sleep_for(4s);
  const MemoryFigures daemon_idle = memory_figures(daemon.pid());

  consumers.start();
  consumers.register_viewers();
  Process packetpump({qbx::test::bin_path("packetpump"), "-i", "qbxcam0"});
  Process framepump({qbx::test::bin_path("framepump"), "-i", "qbxcam0"});
  auto registered = Clock::now();
  const auto keep_registered = [&] {
    if (Clock::now() - registered < kRegisterEvery) return;
    consumers.register_viewers();
    registered = Clock::now();
  };
  const bool flowing = qbx::test::wait_until(
      [&] {
        keep_registered();
        return consumers.least_viewer_video() > 0;
      },
      15s);
  if (!flowing) {
    std::fprintf(stderr, "steady_state_bench: no video at the viewers\n%s%s%s", daemon.errors().c_str(),
                 packetpump.errors().c_str(), framepump.errors().c_str());
    return 1;
  }

  const std::vector<Program> programs = {
      {"quillerbandix", daemon.pid()}, {"packetpump", packetpump.pid()}, {"framepump", framepump.pid()}};
  const Moment start = sample(programs);
  const std::uint64_t video_at_start = consumers.least_viewer_video();
  const std::uint64_t local_at_start = consumers.local_copy_bytes();
  std::vector<std::vector<MemoryFigures>> samples(programs.size());
  const auto until = start.at + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::min<Clock::duration>(1s, until - Clock::now()));
    keep_registered();
    for (std::size_t i = 0; i < programs.size(); ++i) samples[i].push_back(memory_figures(programs[i].pid));
  }
  const Moment end = sample(programs);
  const double elapsed = std::chrono::duration<double>(end.at - start.at).count();
  const double video_mb = static_cast<double>(consumers.local_copy_bytes() - local_at_start) / 1e6;
  const double viewer_mb = static_cast<double>(consumers.least_viewer_video() - video_at_start) / 1e6;
  const bool all_ran = daemon.running() && packetpump.running() && framepump.running();

  std::printf(
      "%d s of video at %.1f MB/s through the box to %d viewers: the stream %.1f MB/s, each viewer "
      "at least %.1f MB/s of video%s\n\n",
      seconds, mb_per_s, kViewers, video_mb / elapsed, viewer_mb / elapsed,
      all_ran ? "" : "; A PROGRAM ENDED");
  std::printf("memory in kB: VmRSS and its split (status), Pss and its split (smaps_rollup)\n");
  print_memory_header();
  print_memory("quillerbandix", "idle, alone", daemon_idle);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    print_memory(programs[i].name, "video flowing", start.memory[i]);
    const std::string after = "after " + std::to_string(seconds) + " s";
    print_memory(programs[i].name, after.c_str(), end.memory[i]);
    print_memory(programs[i].name, "largest", most_of(samples[i]));
  }
  std::printf("\nVmRSS (kB) every 10 s from the start\n");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::printf("%-13s", programs[i].name);
    for (std::size_t at = 9; at < samples[i].size(); at += 10) std::printf(" %6ld", samples[i][at].rss);
    std::printf("\n");
  }
  std::printf("\nCPU time over the %d s\n%-13s %10s %12s\n", seconds, "program", "of a core", "ms per MB");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const double cpu_s = static_cast<double>(end.cpu_ns[i] - start.cpu_ns[i]) / 1e9;
    std::printf("%-13s %9.1f%% %12.2f\n", programs[i].name, cpu_s / elapsed * 100, cpu_s * 1e3 / video_mb);
  }
  print_mappings(daemon.pid());
  consumers.stop();
  return all_ran ? 0 : 1;
}
