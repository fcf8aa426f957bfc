// relay_bench's consumers: every receiving socket of the fan-out, what each
// got, and how long after its send each chunk reached each of them.
#pragma once

#include <sys/socket.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/relay_fan_out.h"
#include "common/unique_fd.h"

namespace qbx::bench {

enum Kind { kViewer, kUdpClient, kStreaming };
inline constexpr std::size_t kKinds = 3;

// Latencies counted per microsecond up to 10 ms and per 100 microseconds
// from there to 1 s (the last count holds everything from 1 s up).
class Latencies {
 public:
  static constexpr std::size_t kLimitUs = 1'000'000;

  void add(std::int64_t ns);
  Latencies& operator+=(const Latencies& other);
  void clear();
  std::uint64_t count() const { return total_; }
  // The latency in microseconds that `share` of the samples do not exceed
  // (rounded down to its count's step; kLimitUs: that much or more);
  // nothing without samples.
  std::optional<std::size_t> percentile(double share) const;

 private:
  static constexpr std::size_t kFineUs = 10'000;
  static constexpr std::size_t kCoarseStepUs = 100;

  static constexpr std::size_t bucket(std::size_t us) {
    return us < kFineUs ? us : kFineUs + (us - kFineUs) / kCoarseStepUs;
  }

  std::vector<std::uint64_t> counts_ = std::vector<std::uint64_t>(bucket(kLimitUs) + 1);
  std::uint64_t total_ = 0;
};

using LatencyByKind = std::array<Latencies, kKinds>;

Latencies all_kinds(const LatencyByKind& latency);

// The consumers' latency of a chunk runs from the bench's CLOCK_REALTIME
// reading just before its send of the chunk to the kernel's CLOCK_REALTIME
// arrival stamp (SO_TIMESTAMPNS) of the datagram that completes the chunk
// at the consumer: its last frame for a viewer, its one datagram for the
// others. So when the bench's thread gets to read it plays no part.
class Consumers {
 public:
  Consumers();

  bool ready() const;
  std::vector<std::uint16_t> viewer_ports() const { return ports_of(kViewer); }
  std::vector<std::uint16_t> udp_client_ports() const { return ports_of(kUdpClient); }
  std::vector<int> viewer_fds() const;

  // Counts from zero for chunks of `chunk_size`; the send times of chunks
  // 0 to `timed_chunks` - 1 will be given with sent().
  void reset(std::size_t chunk_size, std::size_t timed_chunks);
  void sent(std::uint64_t chunk, std::int64_t realtime_ns) {
    if (chunk < sent_at_.size()) sent_at_[chunk] = realtime_ns;
  }

  // Chunks that every consumer has whole: the ones the relay is done with.
  std::uint64_t completed() const;
  // Video datagrams that a number of chunks should have left at all
  // consumers, and how many arrived.
  std::uint64_t expected(std::uint64_t chunks) const;
  std::uint64_t received() const;
  // Where datagrams went missing (empty: nowhere).
  std::string shortfalls(std::uint64_t chunks) const;
  // Per kind of consumer, the latency of each timed chunk at each consumer.
  const LatencyByKind& latency() const { return latency_; }

  // Takes in what is waiting, waiting at most `timeout` for the first;
  // true when anything came.
  bool receive(std::chrono::nanoseconds timeout);

 private:
  struct Sink {
    Kind kind;
    std::uint16_t port;
    UniqueFd fd;
    std::uint64_t datagrams = 0;
    std::uint64_t chunks = 0;  // whole chunks: datagrams that end one
  };

  void add(Kind kind, std::uint16_t port);
  std::vector<std::uint16_t> ports_of(Kind kind) const;
  void drain(Sink& sink);
  void take(Sink& sink, const mmsghdr& message, const std::uint8_t* head);

  static constexpr std::size_t kBatch = 64;

  UniqueFd epoll_;
  std::vector<Sink> sinks_;
  std::uint32_t slices_ = 1;
  std::vector<std::int64_t> sent_at_;  // CLOCK_REALTIME ns; 0: not timed
  LatencyByKind latency_;
  std::array<std::array<std::uint8_t, kFrameHeader + kMarkSize>, kBatch> heads_{};
  struct Control {
    alignas(cmsghdr) std::uint8_t bytes[CMSG_SPACE(sizeof(timespec))];
  };
  std::array<Control, kBatch> controls_{};
};

// Whether the kernel stamps a loopback datagram when it arrives rather than
// when it is read. The kernel turns arrival stamps on for the whole machine
// a moment after the first socket asks for them, and off again after the
// last one that asked closes; so this is to be asked while the consumers
// are up.
bool stamps_on_arrival();

}  // namespace qbx::bench
