// livecastd_bench: what livecastd adds between the daemon's port 3005 and an
// RTSP client, beside a bare gst-launch-1.0 doing the same work (udpsrc !
// h264parse ! rtph264pay ! udpsink) in the same run. The bench plays the
// daemon: camsim's clip, picture by picture at the camera's 30 pictures a
// second, each picture in datagrams of at most 60000 bytes, to livecastd's
// 3005 and to the bare pipeline's 3105 alike. It plays one RTSP client of
// livecastd (RTP over UDP or interleaved in TCP, by turns) and takes the
// bare pipeline's RTP on a socket of its own.
//
// Latency: from the moment the bench sends a picture's first datagram to
// the arrival of the RTP packet that carries the start of its first slice
// (found by the slice's first bytes). CPU: each process's CPU time (all its
// threads) per MB fed, over the same turn.
//
//   livecastd_bench [TURNS] [SECONDS] [-v]   default 6 turns of 10 s;
//                                            -v: each turn's threads
#include <sched.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/camera_stream.h"
#include "bench/process_stats.h"
#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/support/rtsp_client.h"
#include "tests/support/sandbox.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;
using test::Endpoint;
using test::Process;
using test::RtspClient;
using test::RtspTransport;
using Clock = test::RtspClock;

constexpr std::uint16_t kLivecastdPort = 3005;
constexpr std::uint16_t kBarePort = 3105;
constexpr std::uint16_t kBareRtpPort = 3106;
const Endpoint kRtspServer{"127.0.0.1", 8554};
constexpr double kPicturesPerSecond = 30;
constexpr std::size_t kLargestDatagram = 60000;
// The first bytes of a slice, after its NAL header: enough to tell the
// clip's 120 pictures apart (its top left corner stays the same), and
// within the first RTP packet of each slice, which is 1400 bytes long.
constexpr std::size_t kKeySize = 1000;
constexpr auto kWarmUp = 2s;
// The server ends a session that says nothing for a minute.
constexpr auto kKeepAlivePeriod = 20s;
// Both pipelines share one CPU, the bench's threads take the other.
constexpr std::size_t kPipelineCpu = 1;
constexpr std::size_t kBenchCpu = 0;
constexpr auto kStartTimeout = 90s;  // the first run of a machine makes camsim's clip

// A picture of the clip and the first bytes of its first slice.
struct Picture {
  std::string_view bytes;
  std::string key;
};

bool is_slice(std::uint8_t nal_header) {
  const int type = nal_header & 0x1F;
  return type == test::kH264Slice || type == test::kH264KeySlice;
}

std::optional<std::string> first_slice_key(std::string_view picture) {
  for (std::size_t at = picture.find("\0\0\x01", 0, 3); at != std::string_view::npos;
       at = picture.find("\0\0\x01", at + 3, 3)) {
    const std::size_t header = at + 3;
    if (header < picture.size() && is_slice(static_cast<std::uint8_t>(picture[header])))
      return std::string(picture.substr(header + 1, kKeySize));
  }
  return std::nullopt;
}

// The key of the slice whose start an RTP payload carries, if it does.
std::optional<std::string> slice_key_of_payload(std::string_view payload) {
  const std::vector<int> begun = test::h264_units_begun(payload);
  if (begun.size() != 1 || (begun[0] != test::kH264Slice && begun[0] != test::kH264KeySlice))
    return std::nullopt;
  constexpr int kFuA = 28;
  const std::size_t skip = (static_cast<std::uint8_t>(payload[0]) & 0x1F) == kFuA ? 2 : 1;
  return std::string(payload.substr(skip, kKeySize));
}

// When each picture was last sent to one consumer, and the latencies of the
// slices that came back, in microseconds.
class LatencyLog {
 public:
  void sent(const std::string& key, Clock::time_point at) {
    const std::lock_guard lock(mutex_);
    sent_[key] = at;
  }
  void arrived(const std::string& key, Clock::time_point at) {
    const std::lock_guard lock(mutex_);
    const auto found = sent_.find(key);
    if (!measuring_ || found == sent_.end()) return;
    latencies_.push_back(std::chrono::duration<double, std::micro>(at - found->second).count());
  }
  void measure(bool on) {
    const std::lock_guard lock(mutex_);
    measuring_ = on;
  }
  std::vector<double> take() {
    const std::lock_guard lock(mutex_);
    std::vector<double> taken;
    taken.swap(latencies_);
    return taken;
  }

 private:
  std::mutex mutex_;  // guards the fields below
  std::map<std::string, Clock::time_point> sent_;
  std::vector<double> latencies_;
  bool measuring_ = false;
};

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// Sends the clip, looped, to both pipelines at the camera's rate until told
// to stop; counts the bytes sent to each.
class Feeder {
 public:
  Feeder(const std::vector<Picture>& pictures, LatencyLog& livecastd, LatencyLog& bare)
      : pictures_(pictures), livecastd_(livecastd), bare_(bare), socket_(test::udp_socket()) {}

  void run(const std::atomic<bool>& stop) {
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    const long period_ns = static_cast<long>(1e9 / kPicturesPerSecond);
    for (std::size_t n = 0; !stop; ++n) {
      const Picture& picture = pictures_[n % pictures_.size()];
      // Each goes first every other picture: the one that runs second finds
      // the libraries' code, which both share, warm in the CPU's caches.
      if (n % 2 == 0) {
        send(picture, kLivecastdPort, livecastd_);
        send(picture, kBarePort, bare_);
      } else {
        send(picture, kBarePort, bare_);
        send(picture, kLivecastdPort, livecastd_);
      }
      bytes_ += picture.bytes.size();
      due.tv_nsec += period_ns;
      if (due.tv_nsec >= 1'000'000'000) {
        due.tv_nsec -= 1'000'000'000;
        ++due.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    }
  }

  std::uint64_t bytes() const { return bytes_; }

 private:
  void send(const Picture& picture, std::uint16_t port, LatencyLog& log) {
    log.sent(picture.key, Clock::now());
    for (std::size_t at = 0; at < picture.bytes.size(); at += kLargestDatagram)
      test::send_datagram(socket_.get(), {"127.0.0.1", port}, picture.bytes.substr(at, kLargestDatagram));
  }

  const std::vector<Picture>& pictures_;
  LatencyLog& livecastd_;
  LatencyLog& bare_;
  UniqueFd socket_;
  std::atomic<std::uint64_t> bytes_{0};
};

struct TurnFigures {
  RtspTransport transport = RtspTransport::Udp;
  double megabytes = 0;
  double livecastd_ms_per_mb = 0;
  double bare_ms_per_mb = 0;
  std::vector<double> livecastd_latency_us;
  std::vector<double> bare_latency_us;
};

// Every thread of the process on `cpu`; threads it starts later inherit it
// from their maker.
void pin_threads(pid_t pid, std::size_t cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  for (const ThreadCpu& thread : thread_cpu(pid)) sched_setaffinity(thread.tid, sizeof set, &set);
}

double cpu_ms(pid_t pid) {
  return static_cast<double>(process_cpu_ns(pid)) / 1e6;
}

// Each thread's CPU time and wake-ups over a turn, for -v.
class ThreadTurn {
 public:
  explicit ThreadTurn(pid_t pid) : pid_(pid) {
    for (const ThreadCpu& thread : thread_cpu(pid)) before_[thread.tid] = thread;
  }

  void print(const char* process, double megabytes) const {
    for (const ThreadCpu& thread : thread_cpu(pid_)) {
      const auto found = before_.find(thread.tid);
      const ThreadCpu start = found != before_.end() ? found->second : ThreadCpu{};
      const double ms = static_cast<double>(thread.run_ns - start.run_ns) / 1e6;
      if (ms < 0.05) continue;
      std::printf("  %-9s %-16s %7.1f ms/MB %7.0f runs/MB\n", process, thread.name.c_str(), ms / megabytes,
                  static_cast<double>(thread.runs - start.runs) / megabytes);
    }
  }

 private:
  pid_t pid_;
  std::map<pid_t, ThreadCpu> before_;
};

std::optional<std::vector<Picture>> load_pictures(const CameraStream& stream) {
  std::vector<Picture> pictures;
  const std::string_view bytes(reinterpret_cast<const char*>(stream.bytes.data()), stream.bytes.size());
  std::size_t begin = 0;
  for (const std::size_t end : stream.picture_ends) {
    const std::string_view picture = bytes.substr(begin, end - begin);
    const std::optional<std::string> key = first_slice_key(picture);
    if (!key) return std::nullopt;
    pictures.push_back({picture, *key});
    begin = end;
  }
  // A key that two pictures share would give one of them the other's time.
  std::vector<std::string> keys;
  for (const Picture& picture : pictures) keys.push_back(picture.key);
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::nullopt;
  return pictures;
}

void print_figures(const std::vector<TurnFigures>& figures) {
  std::printf(
      "| turn | client | MB fed | livecastd ms/MB | bare ms/MB | ratio | livecastd p50 / p99 ms | bare p50 / "
      "p99 ms | slices livecastd / bare |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  int number = 0;
  for (const TurnFigures& f : figures) {
    std::printf("| %d | %s | %.2f | %.1f | %.1f | %.3f | %.1f / %.1f | %.1f / %.1f | %zu / %zu |\n", ++number,
                f.transport == RtspTransport::Udp ? "UDP" : "TCP", f.megabytes, f.livecastd_ms_per_mb,
                f.bare_ms_per_mb, f.livecastd_ms_per_mb / f.bare_ms_per_mb,
                percentile(f.livecastd_latency_us, 0.5) / 1e3, percentile(f.livecastd_latency_us, 0.99) / 1e3,
                percentile(f.bare_latency_us, 0.5) / 1e3, percentile(f.bare_latency_us, 0.99) / 1e3,
                f.livecastd_latency_us.size(), f.bare_latency_us.size());
  }
  for (const RtspTransport transport : {RtspTransport::Udp, RtspTransport::Tcp}) {
    std::vector<double> livecastd_all;
    std::vector<double> bare_all;
    std::vector<double> ratios;
    for (const TurnFigures& f : figures) {
      if (f.transport != transport) continue;
      livecastd_all.insert(livecastd_all.end(), f.livecastd_latency_us.begin(), f.livecastd_latency_us.end());
      bare_all.insert(bare_all.end(), f.bare_latency_us.begin(), f.bare_latency_us.end());
      ratios.push_back(f.livecastd_ms_per_mb / f.bare_ms_per_mb);
    }
    if (ratios.empty()) continue;
    std::printf(
        "%s client: CPU/MB ratio median %.3f (%.3f-%.3f); latency livecastd p50 %.2f ms p99 %.2f ms, "
        "bare p50 %.2f ms p99 %.2f ms\n",
        transport == RtspTransport::Udp ? "UDP" : "TCP", percentile(ratios, 0.5),
        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
        percentile(livecastd_all, 0.5) / 1e3, percentile(livecastd_all, 0.99) / 1e3,
        percentile(bare_all, 0.5) / 1e3, percentile(bare_all, 0.99) / 1e3);
  }
}

int run(int turns, int seconds, bool verbose) {
  const std::optional<CameraStream> stream = load_camera_stream();
  if (!stream) return 1;
  const std::optional<std::vector<Picture>> pictures = load_pictures(*stream);
  if (!pictures) {
    std::fprintf(stderr, "livecastd_bench: the clip's pictures cannot be told apart by their first slice\n");
    return 1;
  }

  cpu_set_t bench_cpu;
  CPU_ZERO(&bench_cpu);
  CPU_SET(kBenchCpu, &bench_cpu);
  sched_setaffinity(0, sizeof bench_cpu, &bench_cpu);
  ConfigRecord* config = open_config_record();
  if (config == nullptr) return 1;
  store_relaxed(config->rtsp_enabled, true);
  Process livecastd({test::bin_path("livecastd")});
  Process bare({"gst-launch-1.0", "-q", "udpsrc", "address=127.0.0.1", "port=" + std::to_string(kBarePort),
                "buffer-size=600000", "mtu=60000", "!", "video/x-h264,stream-format=byte-stream", "!",
                "h264parse", "config-interval=-1", "!", "rtph264pay", "pt=96", "!", "udpsink",
                "host=127.0.0.1", "port=" + std::to_string(kBareRtpPort)});
  const UniqueFd bare_rtp = test::udp_socket({"127.0.0.1", kBareRtpPort});
  const bool listening = test::wait_until(
      [] {
        RtspClient probe(kRtspServer, "/live", 1s);
        const std::optional<test::RtspAnswer> answer = probe.options();
        return answer && answer->status == 200;
      },
      kStartTimeout);
  if (!listening) {
    std::fprintf(stderr, "livecastd_bench: livecastd does not listen\n%s", livecastd.errors().c_str());
    return 1;
  }

  LatencyLog livecastd_log;
  LatencyLog bare_log;
  Feeder feeder(*pictures, livecastd_log, bare_log);
  std::atomic<bool> stop{false};
  std::thread feeding([&] { feeder.run(stop); });
  std::thread bare_reading([&] {
    while (!stop) {
      const std::optional<std::string> datagram = test::receive(bare_rtp.get(), 100ms);
      const Clock::time_point at = Clock::now();
      if (!datagram) continue;
      if (const auto packet = test::parse_rtp(*datagram, at)) {
        if (const auto key = slice_key_of_payload(packet->payload)) bare_log.arrived(*key, at);
      }
    }
  });

  std::vector<TurnFigures> figures;
  for (int turn = 0; turn < turns; ++turn) {
    TurnFigures figure;
    figure.transport = turn % 2 == 0 ? RtspTransport::Udp : RtspTransport::Tcp;
    RtspClient client(kRtspServer, "/live", kStartTimeout);
    if (!client.play(figure.transport)) {
      std::fprintf(stderr, "livecastd_bench: livecastd did not play\n%s", livecastd.errors().c_str());
      break;
    }
    std::atomic<bool> turn_over{false};
    std::thread client_reading([&] {
      Clock::time_point kept_alive = Clock::now();
      while (!turn_over) {
        if (Clock::now() - kept_alive > kKeepAlivePeriod) {
          client.keep_alive();
          kept_alive = Clock::now();
        }
        const auto packet = client.next_packet(100ms);
        if (!packet) continue;
        if (const auto key = slice_key_of_payload(packet->payload))
          livecastd_log.arrived(*key, packet->arrived);
      }
    });
    pin_threads(livecastd.pid(), kPipelineCpu);
    pin_threads(bare.pid(), kPipelineCpu);
    std::this_thread::sleep_for(kWarmUp);
    const ThreadTurn livecastd_threads(livecastd.pid());
    const ThreadTurn bare_threads(bare.pid());
    const double livecastd_before = cpu_ms(livecastd.pid());
    const double bare_before = cpu_ms(bare.pid());
    const std::uint64_t bytes_before = feeder.bytes();
    livecastd_log.measure(true);
    bare_log.measure(true);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    livecastd_log.measure(false);
    bare_log.measure(false);
    figure.megabytes = static_cast<double>(feeder.bytes() - bytes_before) / 1e6;
    figure.livecastd_ms_per_mb = (cpu_ms(livecastd.pid()) - livecastd_before) / figure.megabytes;
    figure.bare_ms_per_mb = (cpu_ms(bare.pid()) - bare_before) / figure.megabytes;
    if (verbose) {
      std::printf("turn %d, %s client:\n", turn + 1, figure.transport == RtspTransport::Udp ? "UDP" : "TCP");
      livecastd_threads.print("livecastd", figure.megabytes);
      bare_threads.print("bare", figure.megabytes);
    }
    turn_over = true;
    client_reading.join();
    figure.livecastd_latency_us = livecastd_log.take();
    figure.bare_latency_us = bare_log.take();
    figures.push_back(std::move(figure));
  }
  stop = true;
  feeding.join();
  bare_reading.join();

  print_figures(figures);
  return figures.size() == static_cast<std::size_t>(turns) ? 0 : 1;
}

}  // namespace
}  // namespace qbx::bench

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  const bool verbose = std::erase(words, "-v") > 0;
  const int turns = words.size() > 0 ? std::atoi(words[0].data()) : 6;
  const int seconds = words.size() > 1 ? std::atoi(words[1].data()) : 10;
  if (words.size() > 2 || turns < 1 || turns > 100 || seconds < 1 || seconds > 600) {
    std::fprintf(stderr, "usage: livecastd_bench [TURNS 1-100] [SECONDS 1-600] [-v]\n");
    return 2;
  }
  return qbx::bench::run(turns, seconds, verbose);
}
