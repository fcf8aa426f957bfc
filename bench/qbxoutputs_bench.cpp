// qbxoutputs_bench: the CPU that each of qbxoutputs' outputs costs per MB of
// the camera's video, against a bare gst-launch-1.0 doing the same work in
// the same run. The bench plays the daemon: it makes /config_mem with one
// output switched on, sends the camera's H.264 (camsim's test pattern, 1280 x
// 720, 30 pictures and about 3 Mbit/s) to that output's loopback port at
// the camera's rate, and a test tone in AAC to its audio port; it takes what
// comes out (an RTMP server, UDP and TCP MPEG-TS clients, the transcoder's
// datagrams). Each output runs in turns, qbxoutputs (its own CPU and its
// pipeline's) and the bare pipeline (the same command line, which the bench
// takes from qbxoutputs' own builder) one after the other. Runs inside the
// test sandbox (see README.md).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "box/qbxoutputs/h264_codecs.h"
#include "box/qbxoutputs/output_plans.h"
#include "common/relaxed.h"
#include "common/shared_records.h"
#include "common/tool_runner.h"
#include "tests/support/rtmp_server.h"
#include "tests/support/sandbox.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using outputs::Output;

constexpr int kPicturesPerSecond = 30;
constexpr int kClipPictures = 120;
constexpr auto kWarmUp = 3s;
constexpr auto kStartTimeout = 30s;
constexpr std::uint16_t kTranscodedPort = 3001;

// camsim's test pattern, made once in the sandbox.
std::string make_clip() {
  const std::string clip = test::sandbox_dir() + "/bench-clip.h264";
  const int status = run_tool({"ffmpeg",
                               "-nostdin",
                               "-loglevel",
                               "error",
                               "-y",
                               "-f",
                               "lavfi",
                               "-i",
                               "testsrc2=size=1280x720:rate=30:duration=4",
                               "-c:v",
                               "libx264",
                               "-preset",
                               "veryfast",
                               "-profile:v",
                               "high",
                               "-pix_fmt",
                               "yuv420p",
                               "-b:v",
                               "3M",
                               "-maxrate",
                               "3M",
                               "-bufsize",
                               "3M",
                               "-g",
                               "15",
                               "-keyint_min",
                               "15",
                               "-sc_threshold",
                               "0",
                               "-bf",
                               "0",
                               "-f",
                               "h264",
                               clip.c_str()});
  if (status != 0) {
    std::fprintf(stderr, "qbxoutputs_bench: ffmpeg could not make the clip (status %d)\n", status);
    std::exit(1);
  }
  return test::read_file(clip).value_or("");
}

// The clip's bytes to a loopback port, looped, a picture's share every
// 1/30 s: chunks that start anywhere in a NAL unit, as the daemon's.
class VideoFeeder {
 public:
  VideoFeeder(const std::string& clip, std::uint16_t port) : clip_(clip), port_(port) {
    socket_ = test::udp_socket();
    thread_ = std::thread([this] { feed(); });
  }
  VideoFeeder(const VideoFeeder&) = delete;
  VideoFeeder& operator=(const VideoFeeder&) = delete;
  ~VideoFeeder() {
    stop_ = true;
    thread_.join();
  }

  std::uint64_t bytes_sent() const { return sent_; }

 private:
  void feed() {
    const std::size_t chunk = clip_.size() / kClipPictures;
    std::size_t at = 0;
    auto next = Clock::now();
    while (!stop_) {
      if (at + chunk > clip_.size()) at = 0;
      test::send_datagram(socket_.get(), {"127.0.0.1", port_}, std::string_view(clip_).substr(at, chunk));
      at += chunk;
      sent_ += chunk;
      next += std::chrono::microseconds(1'000'000 / kPicturesPerSecond);
      std::this_thread::sleep_until(next);
    }
  }

  const std::string& clip_;
  const std::uint16_t port_;
  UniqueFd socket_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

// Takes in whatever a socket or a pipe gives, and counts it.
class Drain {
 public:
  explicit Drain(UniqueFd fd) : fd_(std::move(fd)) {
    thread_ = std::thread([this] {
      std::array<char, 65536> buffer;
      while (!stop_) {
        pollfd readable{fd_.get(), POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) continue;
        const ssize_t got = read(fd_.get(), buffer.data(), buffer.size());
        if (got > 0) received_ += static_cast<std::uint64_t>(got);
      }
    });
  }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  ~Drain() {
    stop_ = true;
    thread_.join();
  }

  std::uint64_t received() const { return received_; }

 private:
  UniqueFd fd_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> received_{0};
  std::thread thread_;
};

struct OutputCase {
  Output output;
  std::uint16_t video_port;
  std::uint16_t audio_port;  // 0: none
};

constexpr std::array<OutputCase, outputs::kOutputCount> kCases{{{Output::Rtmp, 3002, 4002},
                                                                {Output::UdpMpegts, 3003, 4003},
                                                                {Output::TcpMpegts, 3004, 4004},
                                                                {Output::Transcoder, 3000, 0}}};

// The bare pipeline's inputs, beside the daemon's ports.
constexpr std::uint16_t kBarePortOffset = 10000;

// Where one of the two pipelines of a turn sends to.
struct Destinations {
  std::string rtmp_key;
  std::uint16_t udp_client_port = 0;
  std::uint16_t tcp_port = 0;
};

const Destinations kSupervisedDestinations{"bench", 6001, 5555};
const Destinations kBareDestinations{"bench-bare", 6002, 5556};

outputs::OutputSettings settings_for(Output output, const Destinations& to) {
  outputs::OutputSettings settings;
  settings.rtmp_enabled = output == Output::Rtmp;
  settings.rtmp_url = test::RtmpServer::url(to.rtmp_key);
  settings.mpegts_enabled = output == Output::UdpMpegts;
  settings.mpegts_clients = "127.0.0.1:" + std::to_string(to.udp_client_port);
  settings.tcp_enabled = output == Output::TcpMpegts;
  settings.tcp_port = to.tcp_port;
  settings.transcode_enabled = output == Output::Transcoder;
  settings.video_bitrate = 1'000'000;
  settings.video_width = 640;
  settings.video_height = 480;
  settings.audio_enabled = true;
  settings.audio_bitrate = 128'000;
  return settings;
}

void publish(ConfigRecord& record, const outputs::OutputSettings& settings) {
  store_relaxed(record.rtmp_enabled, settings.rtmp_enabled);
  store_text_relaxed(record.rtmp_url, settings.rtmp_url);
  store_relaxed(record.mpegts_enabled, settings.mpegts_enabled);
  store_text_relaxed(record.mpegts_clients, settings.mpegts_clients);
  store_relaxed(record.tcp_enabled, settings.tcp_enabled);
  store_relaxed(record.tcp_port, settings.tcp_port);
  store_relaxed(record.video_transcode_enabled, settings.transcode_enabled);
  store_relaxed(record.video_bitrate, settings.video_bitrate);
  store_relaxed(record.video_width, settings.video_width);
  store_relaxed(record.video_height, settings.video_height);
  store_relaxed(record.audio_enabled, settings.audio_enabled);
  store_relaxed(record.audio_bitrate, settings.audio_bitrate);
}

// qbxoutputs' own command line for the output, moved to the bare inputs and
// destinations.
outputs::Argv bare_pipeline(const OutputCase& c, const outputs::H264Codecs& codecs) {
  outputs::Argv argv =
      *outputs::plan_output(c.output, settings_for(c.output, kBareDestinations), codecs).pipeline;
  for (std::string& argument : argv) {
    for (const std::uint16_t port : {c.video_port, c.audio_port}) {
      if (port != 0 && argument == "port=" + std::to_string(port)) {
        argument = "port=" + std::to_string(port + kBarePortOffset);
      }
    }
  }
  return argv;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

// What one side of a turn measured.
struct Turn {
  double mb = 0;                // video in
  double cpu_s = 0;             // of everything on this side
  double supervisor_s = 0;      // of qbxoutputs itself
  std::uint64_t out_bytes = 0;  // what came out
};

// One side of a turn: its inputs, its consumer and the CPU it takes.
class Side {
 public:
  Side(const OutputCase& c, const std::string& clip, const Destinations& to, std::uint16_t port_offset)
      : output_(c.output),
        to_(to),
        feeder_(clip, static_cast<std::uint16_t>(c.video_port + port_offset)),
        tone_(start_tone(c.audio_port == 0 ? 0 : static_cast<std::uint16_t>(c.audio_port + port_offset))) {
    if (output_ == Output::UdpMpegts) drain_.emplace(test::udp_socket({"127.0.0.1", to.udp_client_port}));
  }

  // The transcoder's stream: qbxoutputs sends it to the daemon's port, a
  // bare pipeline writes it to a pipe.
  void take_stream_from(UniqueFd fd) { drain_.emplace(std::move(fd)); }
  // The TCP client joins once the server listens.
  void join() {
    if (output_ != Output::TcpMpegts) return;
    UniqueFd client;
    test::wait_until(
        [&] {
          client = test::tcp_connect({"127.0.0.1", to_.tcp_port}, 1s);
          return static_cast<bool>(client);
        },
        kStartTimeout);
    drain_.emplace(std::move(client));
  }

  void measure_from(std::uint64_t cpu_ns, std::uint64_t supervisor_ns) {
    cpu_ns_ = cpu_ns;
    supervisor_ns_ = supervisor_ns;
    sent_ = feeder_.bytes_sent();
    out_ = received();
  }
  Turn measured_to(std::uint64_t cpu_ns, std::uint64_t supervisor_ns) const {
    return Turn{static_cast<double>(feeder_.bytes_sent() - sent_) / 1e6,
                static_cast<double>(cpu_ns - cpu_ns_) / 1e9,
                static_cast<double>(supervisor_ns - supervisor_ns_) / 1e9, received() - out_};
  }

 private:
  static std::optional<test::Process> start_tone(std::uint16_t port) {
    if (port == 0) return std::nullopt;
    return test::Process({"gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "!",
                          "audio/x-raw,rate=48000,channels=2", "!", "avenc_aac", "!", "aacparse", "!",
                          "audio/mpeg,stream-format=adts", "!", "udpsink", "host=127.0.0.1",
                          "port=" + std::to_string(port)});
  }
  std::uint64_t received() const { return drain_ ? drain_->received() : 0; }

  Output output_;
  Destinations to_;
  VideoFeeder feeder_;
  std::optional<test::Process> tone_;
  std::optional<Drain> drain_;
  std::uint64_t cpu_ns_ = 0;
  std::uint64_t supervisor_ns_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t out_ = 0;
};

// qbxoutputs with the output on, and the bare pipeline beside it, fed alike
// at the same time; each side's figures over the same window.
std::pair<Turn, Turn> turn(const OutputCase& c, ConfigRecord& record, const outputs::H264Codecs& codecs,
                           const std::string& clip, std::chrono::seconds window) {
  publish(record, settings_for(c.output, kSupervisedDestinations));
  Side supervised_side(c, clip, kSupervisedDestinations, 0);
  if (c.output == Output::Transcoder) {
    supervised_side.take_stream_from(test::udp_socket({"127.0.0.1", kTranscodedPort}));
  }
  test::Process supervisor({test::bin_path("qbxoutputs")});
  pid_t supervised = -1;
  test::wait_until(
      [&] {
        const std::vector<pid_t> children = children_of(supervisor.pid());
        supervised = children.empty() ? -1 : children.front();
        return supervised > 0;
      },
      kStartTimeout);

  Side bare_side(c, clip, kBareDestinations, kBarePortOffset);
  RunningTool bare;
  if (!bare.start(bare_pipeline(c, codecs), {.errors = false, .stream = c.output == Output::Transcoder})) {
    std::fprintf(stderr, "qbxoutputs_bench: cannot start the bare pipeline\n");
    std::exit(1);
  }
  if (bare.stream_fd() >= 0) bare_side.take_stream_from(UniqueFd(dup(bare.stream_fd())));
  supervised_side.join();
  bare_side.join();

  std::this_thread::sleep_for(kWarmUp);
  const auto supervisor_cpu = [&] { return process_cpu_ns(supervisor.pid()); };
  std::uint64_t own = supervisor_cpu();
  supervised_side.measure_from(own + process_cpu_ns(supervised), own);
  bare_side.measure_from(process_cpu_ns(bare.pid()), 0);
  std::this_thread::sleep_for(window);
  own = supervisor_cpu();
  const Turn supervised_turn = supervised_side.measured_to(own + process_cpu_ns(supervised), own);
  const Turn bare_turn = bare_side.measured_to(process_cpu_ns(bare.pid()), 0);

  supervisor.signal(SIGTERM);
  supervisor.wait_exit(kStartTimeout);
  bare.signal(SIGINT);
  test::wait_until([&] { return bare.poll_end().has_value(); }, kStartTimeout);
  publish(record, outputs::OutputSettings{});
  return {supervised_turn, bare_turn};
}

void print_row(const char* name, const char* who, const Turn& turn) {
  std::printf("%-11s %-10s %8.1f %10.1f %12.2f %10.0f\n", name, who, turn.mb, 1000 * turn.cpu_s / turn.mb,
              1000 * turn.supervisor_s / turn.mb, static_cast<double>(turn.out_bytes) / 1e3);
}

}  // namespace
}  // namespace qbx::bench

int main(int argc, char** argv) {
  using namespace qbx::bench;
  static_cast<void>(qbx::test::sandbox_dir());  // ends the bench outside a sandbox
  const std::chrono::seconds window(argc > 1 ? std::atoi(argv[1]) : 15);
  const int turns = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string clip = make_clip();
  qbx::ConfigRecord* record = qbx::open_config_record();
  qbx::test::RtmpServer server(qbx::test::sandbox_dir() + "/rtmp-server");
  if (record == nullptr || !server.start(kStartTimeout)) {
    std::fprintf(stderr, "qbxoutputs_bench: no record or no RTMP server (make deps)\n");
    return 1;
  }
  const qbx::outputs::H264Codecs codecs = qbx::outputs::find_h264_codecs();
  std::printf("%d turns of %lld s each, after %lld s of warm-up; input: %zu bytes a picture, %d a second\n",
              turns, static_cast<long long>(window.count()), static_cast<long long>(kWarmUp.count()),
              clip.size() / kClipPictures, kPicturesPerSecond);
  std::printf("%-11s %-10s %8s %10s %12s %10s\n", "output", "run by", "MB in", "cpu ms/MB", "own ms/MB",
              "kB out");
  for (const OutputCase& c : kCases) {
    const char* name = qbx::outputs::output_name(c.output);
    double supervised_cpu = 0;
    double bare_cpu = 0;
    for (int i = 0; i < turns; ++i) {
      const auto [supervised, bare] = turn(c, *record, codecs, clip, window);
      print_row(name, "qbxoutputs", supervised);
      print_row(name, "bare", bare);
      supervised_cpu += supervised.cpu_s / supervised.mb;
      bare_cpu += bare.cpu_s / bare.mb;
    }
    std::printf("%-11s ratio %.3f\n", name, supervised_cpu / bare_cpu);
    std::fflush(stdout);
  }
  return 0;
}
