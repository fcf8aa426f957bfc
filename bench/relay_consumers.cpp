/*
 * Receives the relay's fan-out on one UDP socket per consumer and tallies, per socket, datagrams
 * and whole chunks, and per kind of consumer, latencies. The constructor binds each sink and
 * registers it with one epoll set under its index in sinks_; receive() waits on that set, drain()
 * empties each ready socket in batches, and take() sorts every datagram by the mark it carries.
 * reset() has to come before a run so that slices_ and sent_at_ match its chunk size, and sent()
 * fills the send times that take() subtracts from the kernel's arrival stamps.
 */
#include "bench/relay_consumers.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "tests/support/sockets.h"

namespace qbx::bench {
namespace {

using namespace std::chrono_literals;

// 16 MiB per sink, set with SO_RCVBUFFORCE, which can go past the system's receive-buffer limit,
// so a burst queues in the kernel until drain() reads it rather than being dropped.
constexpr int kSinkBufferBytes = 16 << 20;
constexpr const char* kKindNames[kKinds] = {"viewers", "udp clients", "ports"};

// The kernel's CLOCK_REALTIME stamp of a received datagram.
std::optional<std::int64_t> arrival_stamp(const msghdr& message) {
  // Returns the first SCM_TIMESTAMPNS message; nothing when the control data holds none, as when
  // stamps are off or the control buffer was too small.
  for (const cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
       part = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(part))) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec at{};
    // CMSG_DATA is not guaranteed to be aligned for a timespec, hence the copy.
    std::memcpy(&at, CMSG_DATA(part), sizeof at);
    return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
  }
  return std::nullopt;
}

}  // namespace

void Latencies::add(std::int64_t ns) {
  // Microseconds are clamped to [0, kLimitUs], so a negative gap counts as 0 and anything from 1 s
  // up lands in the last count; e.g. 12'345 us goes to count 10'000 + 2'345 / 100 = 10'023.
  ++counts_[bucket(static_cast<std::size_t>(std::clamp<std::int64_t>(ns / 1000, 0, kLimitUs)))];
  ++total_;
}

Latencies& Latencies::operator+=(const Latencies& other) {
  for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
  total_ += other.total_;
  return *this;
}

void Latencies::clear() {
  std::fill(counts_.begin(), counts_.end(), 0);
  total_ = 0;
}

std::optional<std::size_t> Latencies::percentile(double share) const {
  if (total_ == 0) return std::nullopt;
  // At least rank 1, so a share of 0 gives the smallest sample; e.g. 1'000 samples at share 0.99
  // need rank ceil(990) = 990.
  const auto rank =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(total_))));
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    seen += counts_[i];
    // Turns a count's index back into the lowest latency it holds: index 10'023 gives 10'000 + 23
    // * 100 = 12'300 us.
    if (seen >= rank) return i < kFineUs ? i : kFineUs + (i - kFineUs) * kCoarseStepUs;
  }
  return kLimitUs;
}

Latencies all_kinds(const LatencyByKind& latency) {
  Latencies all;
  for (const Latencies& kind : latency) all += kind;
  return all;
}

Consumers::Consumers() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  // Viewers bind port 0, so the kernel picks theirs; UDP clients take every second port from
  // kFirstUdpClientPort and the streaming sinks the fixed ports.
  for (int i = 0; i < kViewers; ++i) add(kViewer, 0);
  for (int i = 0; i < kUdpClients; ++i)
    add(kUdpClient, static_cast<std::uint16_t>(kFirstUdpClientPort + 2 * i));
  for (const std::uint16_t port : kStreamingPorts) add(kStreaming, port);
}

bool Consumers::ready() const {
  return std::all_of(sinks_.begin(), sinks_.end(),
                     [](const Sink& sink) { return static_cast<bool>(sink.fd); });
}

std::vector<int> Consumers::viewer_fds() const {
  std::vector<int> fds;
  for (const Sink& sink : sinks_) {
    if (sink.kind == kViewer) fds.push_back(sink.fd.get());
  }
  return fds;
}

void Consumers::reset(std::size_t chunk_size, std::size_t timed_chunks) {
  // Only the counters restart; sockets and the epoll set stay as they are.
  for (Sink& sink : sinks_) sink.datagrams = sink.chunks = 0;
  slices_ = slices_of(chunk_size);
  // Every send time starts at 0, which take() treats as untimed until sent() gives one.
  sent_at_.assign(timed_chunks, 0);
  for (Latencies& latency : latency_) latency.clear();
}

std::uint64_t Consumers::completed() const {
  // UINT64_MAX only when there are no sinks.
  std::uint64_t fewest = UINT64_MAX;
  for (const Sink& sink : sinks_) fewest = std::min(fewest, sink.chunks);
  return fewest;
}

std::uint64_t Consumers::expected(std::uint64_t chunks) const {
  // E.g. a 10'000-byte chunk has 3 slices, so it should leave 10 * 3 + 10 + 4 = 44 datagrams.
  return chunks * (kViewers * slices_ + kUdpClients + kStreamingPorts.size());
}

std::uint64_t Consumers::received() const {
  std::uint64_t total = 0;
  for (const Sink& sink : sinks_) total += sink.datagrams;
  return total;
}

// Per kind, "viewers: N each" when every consumer of that kind missed as
// many, else "udp clients: port N, port N, ...".
std::string Consumers::shortfalls(std::uint64_t chunks) const {
  std::string text;
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    // A viewer should get one frame per slice, the others one datagram per chunk.
    const std::uint64_t wanted = kind == kViewer ? chunks * slices_ : chunks;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> missing;
    std::size_t consumers = 0;
    for (const Sink& sink : sinks_) {
      if (sink.kind != static_cast<Kind>(kind)) continue;
      ++consumers;
      if (sink.datagrams < wanted) missing.emplace_back(sink.port, wanted - sink.datagrams);
    }
    if (missing.empty()) continue;
    text += std::string(text.empty() ? "" : "; ") + kKindNames[kind] + ": ";
    // The short form needs every consumer of the kind to be short, each by the same number;
    // otherwise each short one is listed as its port and the number it missed.
    const bool alike = missing.size() == consumers &&
                       std::all_of(missing.begin(), missing.end(),
                                   [&](const auto& one) { return one.second == missing.front().second; });
    if (alike) {
      text += std::to_string(missing.front().second) + " each";
      continue;
    }
    for (std::size_t i = 0; i < missing.size(); ++i) {
      text +=
          (i == 0 ? "" : ", ") + std::to_string(missing[i].first) + " " + std::to_string(missing[i].second);
    }
  }
  return text;
}

bool Consumers::receive(std::chrono::nanoseconds timeout) {
  epoll_event events[32];
  // epoll_pwait2 takes a timespec, so the nanoseconds are split into whole seconds and the rest.
  const timespec wait{static_cast<time_t>(timeout.count() / 1'000'000'000),
                      static_cast<long>(timeout.count() % 1'000'000'000)};
  const int ready = epoll_pwait2(epoll_.get(), events, 32, &wait, nullptr);
  // On error ready is -1 and nothing is drained; at most 32 ready sockets are handled per call,
  // the rest are reported again on the next call.
  for (int i = 0; i < ready; ++i) drain(sinks_[events[i].data.u32]);
  return ready > 0;
}

void Consumers::add(Kind kind, std::uint16_t port) {
  Sink sink{kind, port, udp_socket()};
  const sockaddr_in local = loopback(port);
  // A sink whose socket or bind failed is still kept, without a descriptor and outside the epoll
  // set, so ready() reports false.
  if (::bind(sink.fd.get(), as_sockaddr(local), sizeof local) != 0) sink.fd.reset();
  if (!sink.fd) {
    sinks_.push_back(std::move(sink));
    return;
  }
  setsockopt(sink.fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kSinkBufferBytes, sizeof kSinkBufferBytes);
  const int on = 1;
  setsockopt(sink.fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  // Reads the bound port back, which matters for the viewers bound to port 0.
  sink.port = test::local_port(sink.fd.get());
  epoll_event event{};
  event.events = EPOLLIN;
  // The epoll event carries the sink's index, which is what receive() uses to find it; an index
  // rather than a pointer stays valid as sinks_ grows.
  event.data.u32 = static_cast<std::uint32_t>(sinks_.size());
  epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, sink.fd.get(), &event);
  sinks_.push_back(std::move(sink));
}

std::vector<std::uint16_t> Consumers::ports_of(Kind kind) const {
  std::vector<std::uint16_t> ports;
  for (const Sink& sink : sinks_) {
    if (sink.kind == kind) ports.push_back(sink.port);
  }
  return ports;
}

// Only the head of each datagram is copied out (a viewer frame's header
// and the mark after it), so that taking in the fan-out costs the bench's
// CPU much less than making it costs the relay's.
void Consumers::drain(Sink& sink) {
  for (;;) {
    // The headers are rebuilt on every pass because recvmmsg writes each msg_controllen and
    // msg_len back.
    mmsghdr messages[kBatch] = {};
    iovec parts[kBatch];
    for (std::size_t i = 0; i < kBatch; ++i) {
      parts[i] = {heads_[i].data(), heads_[i].size()};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_control = controls_[i].bytes;
      messages[i].msg_hdr.msg_controllen = sizeof controls_[i].bytes;
    }
    const int got =
        recvmmsg(sink.fd.get(), messages, static_cast<unsigned>(kBatch), MSG_DONTWAIT | MSG_TRUNC, nullptr);
    if (got <= 0) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) take(sink, messages[i], heads_[i].data());
  }
}

// Viewers count their video frames only (channel 1), not the status
// messages that the daemon sends them too.
void Consumers::take(Sink& sink, const mmsghdr& message, const std::uint8_t* head) {
  std::size_t mark_at = 0;
  if (sink.kind == kViewer) {
    // A viewer datagram counts only if it is longer than the frame header and starts with 'B' and
    // channel 1.
    if (message.msg_len <= kFrameHeader || head[0] != 'B' || head[1] != 1) return;
    mark_at = kFrameHeader;
  }
  ++sink.datagrams;
  // msg_len is the full length, so this checks that the datagram itself is long enough to carry a
  // mark.
  if (message.msg_len < mark_at + kMarkSize) return;
  const Mark mark = read_mark(head + mark_at);
  // Only the last slice completes a chunk: slice slices_ - 1 for a viewer, slice 0 for the others;
  // e.g. with 3 slices, only the frame marked slice 2.
  if (mark.slice + 1 != (sink.kind == kViewer ? slices_ : 1)) return;
  ++sink.chunks;
  // Chunks beyond those given to reset(), or never given a send time, are counted but not timed.
  if (mark.chunk >= sent_at_.size() || sent_at_[mark.chunk] == 0) return;
  if (const auto arrived = arrival_stamp(message.msg_hdr))
    latency_[sink.kind].add(*arrived - sent_at_[mark.chunk]);
}

// A datagram read 20 ms after its send must carry a stamp from within a
// few milliseconds of the send; a few tries, as the kernel may still be
// turning the stamps on.
bool stamps_on_arrival() {
  const UniqueFd receiver = udp_socket();
  const UniqueFd sender = udp_socket();
  const sockaddr_in any = loopback(0);
  const int on = 1;
  if (::bind(receiver.get(), as_sockaddr(any), sizeof any) != 0 ||
      setsockopt(receiver.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
    return false;
  }
  const sockaddr_in to = loopback(test::local_port(receiver.get()));
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The send time is read just before sendto, as the relays' latency is measured.
    const std::int64_t sent_at = realtime_ns();
    ::sendto(sender.get(), "x", 1, 0, as_sockaddr(to), sizeof to);
    // A stamp taken when the datagram is read would be at least 20 ms after the send, far past the
    // 5 ms allowed below.
    std::this_thread::sleep_for(20ms);
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[64];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(receiver.get(), &message, MSG_DONTWAIT) != 1) continue;
    const auto stamp = arrival_stamp(message);
    // A missing stamp or a late one counts as a failed try; after 5 tries the answer is false.
    if (stamp && *stamp - sent_at < 5'000'000) return true;
  }
  return false;
}

}  // namespace qbx::bench
