#include "tools/camsim/video_sender.h"

#include <algorithm>
#include <thread>

#include "common/log.h"
#include "tools/common/stop_signals.h"

namespace qbx::camsim {
namespace {

using namespace std::chrono_literals;

constexpr auto kStep = std::chrono::milliseconds(kStopCheckMs);
// A client that takes nothing for this long is gone (killed without closing,
// say): UDT would keep its connection and a full send buffer for much longer.
constexpr auto kClientGoneAfter = 3s;
// How late a write may be before the schedule starts afresh from now instead
// of catching up in a burst.
constexpr auto kMostLate = 100ms;
// See VideoSender::write_next.
constexpr auto kLeadGap = 2ms;

std::chrono::nanoseconds seconds_to_duration(double seconds) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

}  // namespace

VideoSender::VideoSender(UDTSOCKET client, const VideoClip& clip, const VideoOptions& options,
                         const std::atomic<bool>& stopping)
    : client_(client), clip_(clip), options_(options), stopping_(stopping) {
  if (!options_.chunk) return;
  for (const VideoBytes& unit : clip_.access_units) stream_.insert(stream_.end(), unit.begin(), unit.end());
  scratch_.resize(*options_.chunk);
}

VideoSender::~VideoSender() {
  UDT::close(client_);
}

bool VideoSender::stopping() const {
  return stopping_.load() || stop_requested();
}

bool VideoSender::sleep_until(Clock::time_point when) const {
  while (Clock::now() < when) {
    if (stopping()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(when - Clock::now(), kStep));
  }
  return !stopping();
}

bool VideoSender::send_all(std::span<const std::uint8_t> bytes) const {
  auto last_progress = Clock::now();
  while (!bytes.empty()) {
    const int sent =
        UDT::send(client_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      last_progress = Clock::now();
      continue;
    }
    // A send time-out (an error or nothing sent, as UDT has it) gives the
    // stop flag a look and tells whether the client still takes anything.
    const bool timed_out = sent == 0 || UDT::getlasterror_code() == CUDTException::EASYNCSND ||
                           UDT::getlasterror_code() == CUDTException::ETIMEOUT;
    if (!timed_out || stopping() || Clock::now() - last_progress >= kClientGoneAfter) return false;
  }
  return true;
}

std::span<const std::uint8_t> VideoSender::next_bytes(std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const std::size_t take = std::min(count - filled, stream_.size() - stream_at_);
    std::copy_n(stream_.begin() + static_cast<std::ptrdiff_t>(stream_at_), take,
                scratch_.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += take;
    stream_at_ = (stream_at_ + take) % stream_.size();
  }
  return std::span<const std::uint8_t>(scratch_.data(), count);
}

// A UDT receiver makes what has arrived readable when it acknowledges it:
// at once for the first packet after a quiet spell, then on its timer. A
// write that follows a lone first byte by a couple of milliseconds therefore
// becomes readable as a whole, so that the box reads exactly the chunk size.
bool VideoSender::write_next() {
  if (!options_.chunk) {
    const VideoBytes& picture = clip_.access_units[picture_];
    picture_ = (picture_ + 1) % clip_.access_units.size();
    return send_all(picture);
  }
  if (!send_all(next_bytes(1))) return false;
  if (!sleep_until(Clock::now() + kLeadGap)) return false;
  return send_all(next_bytes(*options_.chunk));
}

void VideoSender::stay_silent() const {
  out_line("video falling silent\n");
  while (!stopping()) {
    const UDTSTATUS state = UDT::getsockstate(client_);
    if (state != CONNECTED) return;
    std::this_thread::sleep_for(kStep);
  }
}

void VideoSender::run() {
  const double seconds_per_write = options_.chunk
                                       ? static_cast<double>(*options_.chunk + 1) / clip_.bytes_per_second()
                                       : 1.0 / kClipPicturesPerSecond;
  const auto period = seconds_to_duration(seconds_per_write);
  const Clock::time_point start = Clock::now();
  Clock::time_point due = start;
  Clock::time_point last_write = start;
  bool stalled = false;
  for (;;) {
    if (!sleep_until(due)) return;
    const auto since_start = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (options_.silent_after_ms && since_start.count() >= *options_.silent_after_ms) {
      stay_silent();
      return;
    }
    if (!stalled && options_.stall_after_ms && since_start.count() >= *options_.stall_after_ms) {
      // The gap between the last write and the next becomes the stall.
      stalled = true;
      out_line("video stalling for %lld ms\n", static_cast<long long>(options_.stall_ms));
      due = last_write + std::chrono::milliseconds(options_.stall_ms);
      continue;
    }
    if (Clock::now() - due > kMostLate) due = Clock::now();
    last_write = Clock::now();
    if (!write_next()) {
      if (!stopping()) out_line("video client gone\n");
      return;
    }
    due += period;
  }
}

}  // namespace qbx::camsim
