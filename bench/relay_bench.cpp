// relay_bench: the daemon's video relay against two relays of the same
// fan-out built into the bench (see relays_under_test.h), side by side in
// one run. The bench plays framepump (video chunks to 127.0.0.1:5000) and
// every consumer (see relay_consumers.h). The three relays all stay up, each
// on its own input port, and take turns. Runs inside the test sandbox (see
// README.md).
//
// Per relay and chunk size:
//   saturated: chunks always wait in the relay's input, so its thread never
//     idles; input MB per second of wall time and per second the relay
//     thread ran;
//   5 MB/s and 20 MB/s: chunks at a steady rate; the relay thread's CPU time
//     per input MB, and every datagram that did not reach its consumer; at
//     5 MB/s also the latency of each chunk at each consumer.
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/relay_consumers.h"
#include "bench/relay_fan_out.h"
#include "bench/relays_under_test.h"
#include "tests/support/sandbox.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The drive

struct Saturated {
  double mb_per_s = 0;      // input taken in per second of wall time
  double mb_per_cpu_s = 0;  // input taken in per second the relay thread ran
  double idle = 0;          // share of the time the thread neither ran nor waited for the CPU
};

struct Paced {
  double cpu_ms_per_mb = 0;
  std::uint64_t lost = 0;             // datagrams that did not reach their consumer
  std::uint64_t sent = 0;             // datagrams that should have
  std::optional<std::size_t> p99_us;  // over all consumers, when timed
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

  // Keeps `window` chunks in flight (sent, not yet whole at every consumer)
  // for `duration`, measured after a warm-up.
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

  // Chunks at a steady `mb_per_s` for `duration`; with `latency`, each
  // chunk's latency at each consumer is added there.
  Paced paced(std::size_t chunk_size, double mb_per_s, std::chrono::milliseconds duration,
              LatencyByKind* latency = nullptr) {
    prime(chunk_size);
    const auto period =
        std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(chunk_size) * 1e3 / mb_per_s));
    const auto total = static_cast<std::uint64_t>(std::chrono::nanoseconds(duration) / period);
    consumers_.reset(chunk_size, latency != nullptr ? total : 0);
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
    p.sent = consumers_.expected(total);
    p.lost = p.sent - std::min(p.sent, consumers_.received());
    if (p.lost != 0) {
      std::fprintf(stderr, "relay_bench: %s, %zu bytes at %.0f MB/s: missing %s\n", relay_.name(), chunk_size,
                   mb_per_s, consumers_.shortfalls(total).c_str());
    }
    if (latency != nullptr) {
      for (std::size_t kind = 0; kind < kKinds; ++kind) (*latency)[kind] += consumers_.latency()[kind];
      p.p99_us = all_kinds(consumers_.latency()).percentile(0.99);
    }
    return p;
  }

 private:
  // The chunk marked as number `index`, stamped with the time just before
  // its send.
  void send(std::size_t chunk_size, std::uint64_t index) {
    for (std::uint32_t slice = 0; slice < slices_of(chunk_size); ++slice) {
      write_mark(chunk_.data() + slice * kFramePayload, {index, slice});
    }
    const sockaddr_in to = loopback(relay_.input_port());
    const std::int64_t at = realtime_ns();
    ::sendto(sender_.get(), chunk_.data(), chunk_size, 0, as_sockaddr(to), sizeof to);
    consumers_.sent(index, at);
  }

  // One chunk first, and the counts from zero once it is through. While
  // another relay had its turn, the daemon's video link went down; the
  // first chunk after that waits for the video-start steps (two shell
  // commands), which is no part of the steady relay measured here.
  void prime(std::size_t chunk_size) {
    consumers_.reset(chunk_size, 0);
    send(chunk_size, 0);
    settle();
    consumers_.reset(chunk_size, 0);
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
  std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(kMaxChunk, 0x5A);
};

// One relay's figures over the turns it took.
struct Figures {
  std::vector<Saturated> saturated;
  std::vector<Paced> at_5;
  std::vector<Paced> at_20;
  LatencyByKind latency_at_5;  // all turns together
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

std::string microseconds(std::optional<std::size_t> us) {
  if (!us) return "-";
  return (*us >= Latencies::kLimitUs ? ">=" : "") + std::to_string(*us);
}

std::string p50_p99(const Latencies& latency) {
  return microseconds(latency.percentile(0.5)) + "/" + microseconds(latency.percentile(0.99));
}

void print_rates(std::size_t chunk_size, const char* relay, const Figures& f) {
  const auto wall = [](const Saturated& s) { return s.mb_per_s; };
  const auto per_cpu = [](const Saturated& s) { return s.mb_per_cpu_s; };
  const auto idle = [](const Saturated& s) { return s.idle * 100; };
  const auto cpu = [](const Paced& p) { return p.cpu_ms_per_mb; };
  const auto [low, high] = range(f.saturated, per_cpu);
  const auto [cpu_low, cpu_high] = range(f.at_5, cpu);
  const Latencies all = all_kinds(f.latency_at_5);
  std::printf("%-6zu %-14s %6.1f %6.1f %5.1f-%-5.1f %5.1f%% %6.1f %5.1f-%-5.1f %6s %6s %20s %22s\n",
              chunk_size, relay, median(f.saturated, wall), median(f.saturated, per_cpu), low, high,
              median(f.saturated, idle), median(f.at_5, cpu), cpu_low, cpu_high,
              microseconds(all.percentile(0.5)).c_str(), microseconds(all.percentile(0.99)).c_str(),
              losses(f.at_5).c_str(), losses(f.at_20).c_str());
}

void print_latency(std::size_t chunk_size, const char* relay, const Figures& f) {
  std::size_t low = SIZE_MAX;
  std::size_t high = 0;
  for (const Paced& run : f.at_5) {
    if (!run.p99_us) continue;
    low = std::min(low, *run.p99_us);
    high = std::max(high, *run.p99_us);
  }
  const std::string p99_range = low > high ? "-" : microseconds(low) + "-" + microseconds(high);
  std::printf("%-6zu %-14s %12s %12s %12s %12s %14s %9llu\n", chunk_size, relay,
              p50_p99(all_kinds(f.latency_at_5)).c_str(), p50_p99(f.latency_at_5[kViewer]).c_str(),
              p50_p99(f.latency_at_5[kUdpClient]).c_str(), p50_p99(f.latency_at_5[kStreaming]).c_str(),
              p99_range.c_str(), static_cast<unsigned long long>(all_kinds(f.latency_at_5).count()));
}

// Runs `measure` once for every relay in each round, `rounds` times, the
// first of a round moving on by one each round, so that all of them see the
// same machine.
template <typename Measure>
void by_turns(int rounds, const std::vector<RelayUnderTest*>& relays, Measure measure) {
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < relays.size(); ++turn) {
      measure(*relays[(static_cast<std::size_t>(round) + turn) % relays.size()]);
    }
  }
}

// The median of the ratios of each turn of `a` to the turn of `b` in the
// same round, and their range.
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

// The machine's load averages over 1, 5 and 15 minutes, as the kernel
// gives them.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

constexpr std::uint16_t kPlainFloorIn = 5100;
constexpr std::uint16_t kBatchedFloorIn = 5200;

}  // namespace
}  // namespace qbx::bench

int main(int argc, char** argv) {
  using namespace qbx::bench;
  static_cast<void>(qbx::test::sandbox_dir());  // ends the bench outside a sandbox
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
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
  if (!stamps_on_arrival()) {
    std::fprintf(stderr,
                 "relay_bench: this kernel does not stamp loopback datagrams on arrival; the latencies below "
                 "include the bench's own delays\n");
  }
  Daemon daemon(consumers);
  if (!daemon.ready()) {
    std::fprintf(stderr, "relay_bench: the daemon did not come up with its viewers\n");
    return 1;
  }
  PlainFloor plain(consumers, kPlainFloorIn);
  BatchedFloor batched(consumers, kBatchedFloorIn);
  const std::vector<RelayUnderTest*> relays = {&plain, &batched, &daemon};
  auto last_registration = Clock::now();
  const auto keep_alive = [&daemon, &last_registration] {
    if (Clock::now() - last_registration < 2s) return;
    daemon.keep_alive();
    last_registration = Clock::now();
  };

  std::printf(
      "%d turns each; medians and ranges. MB/cpu: input MB per second the relay thread ran, saturated;\n"
      "ms/MB: its CPU time per input MB at 5 MB/s; p50, p99: microseconds from a chunk's send to the\n"
      "arrival of its last datagram at a consumer, at 5 MB/s, all turns and consumers together;\n"
      "lost: datagrams lost/sent (turns with loss). Load average at the start: %s\n",
      rounds, load_average().c_str());
  std::printf("%-6s %-14s %6s %6s %11s %6s %6s %11s %6s %6s %20s %22s\n", "chunk", "relay", "MB/s", "MB/cpu",
              "range", "idle", "ms/MB", "range", "p50", "p99", "lost@5MB/s", "lost@20MB/s");
  std::fflush(stdout);
  std::vector<std::pair<std::size_t, std::map<const RelayUnderTest*, Figures>>> all_figures;
  for (const std::size_t chunk_size : {std::size_t{60000}, std::size_t{1400}}) {
    auto& figures = all_figures.emplace_back(chunk_size, std::map<const RelayUnderTest*, Figures>{}).second;
    // Twice the batched floor's batch at least, so that chunks wait while it
    // relays one; within the relays' input buffers.
    const std::uint64_t window = chunk_size > 10000 ? 16 : 64;
    by_turns(rounds, relays, [&](RelayUnderTest& relay) {
      figures[&relay].saturated.push_back(
          Driver(consumers, relay, keep_alive).saturated(chunk_size, window, 1s));
    });
    by_turns(rounds, relays, [&](RelayUnderTest& relay) {
      figures[&relay].at_5.push_back(
          Driver(consumers, relay, keep_alive).paced(chunk_size, 5.0, 2s, &figures[&relay].latency_at_5));
    });
    by_turns(std::max(1, rounds / 2), relays, [&](RelayUnderTest& relay) {
      figures[&relay].at_20.push_back(Driver(consumers, relay, keep_alive).paced(chunk_size, 20.0, 2s));
    });
    for (const RelayUnderTest* relay : relays) print_rates(chunk_size, relay->name(), figures[relay]);
    const Figures& d = figures[&daemon];
    const auto cpu = [](const Paced& p) { return p.cpu_ms_per_mb; };
    const auto per_cpu = [](const Saturated& s) { return s.mb_per_cpu_s; };
    for (const RelayUnderTest* floor : std::array<const RelayUnderTest*, 2>{&batched, &plain}) {
      const Figures& f = figures[floor];
      std::printf("%-6zu ratio quillerbandix/%s, turn by turn: MB/cpu %s, ms/MB %s\n", chunk_size,
                  floor->name(), paired_ratio(d.saturated, f.saturated, per_cpu).c_str(),
                  paired_ratio(d.at_5, f.at_5, cpu).c_str());
    }
    std::fflush(stdout);
  }
  std::printf(
      "\nLatency at 5 MB/s in microseconds, p50/p99 of all turns together, by kind of consumer;\n"
      "the range of the turns' own p99s\n");
  std::printf("%-6s %-14s %12s %12s %12s %12s %14s %9s\n", "chunk", "relay", "all", "viewers", "udp clients",
              "ports", "p99 per turn", "samples");
  for (auto& [chunk_size, figures] : all_figures) {
    for (const RelayUnderTest* relay : relays) print_latency(chunk_size, relay->name(), figures[relay]);
  }
  std::printf("Load average at the end: %s\n", load_average().c_str());
  return 0;
}
