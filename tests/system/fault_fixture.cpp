/*
 * Runs the fault tests' helpers: a supervisor that starts a program again a set delay after each
 * run ends, a viewer that registers again each period and sorts incoming datagrams into timestamps
 * and counters, and a summary of durations. Supervised and WatchedViewer change state only when
 * the caller passes a moment to their service(); between calls, nothing is reaped, restarted, read
 * or registered. In the viewer, service() drains the socket into take(), which routes channel 1 to
 * video timing and the optional file, and channel 0 to take_status().
 */
#include "tests/system/fault_fixture.h"

#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>

#include "tests/system/framepump_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

// A viewer app registers about once a second; the box drops it after 5 s.
constexpr auto kRegistrationPeriod = 1s;
// The camera's pushes as the daemon passes them on (gimbal attitude, auxiliary
// report, settings, settings byte, camera status, gimbal mode, raw attitude,
// lens, focus point, histogram, lens byte).
constexpr std::array<int, 11> kTelemetryTypes{0, 1, 2, 3, 7, 8, 10, 12, 13, 14, 16};
// Status message types, matched against a payload's first byte in take_status().
constexpr int kLinkReport = 5;
constexpr int kBoxState = 6;
constexpr int kCameraStatus = 7;

// Reads the byte as unsigned so values above 127 stay positive; there is no bounds check, so
// callers check the size first.
std::uint8_t byte_at(const std::string& text, std::size_t at) {
  return static_cast<std::uint8_t>(text[at]);
}

}  // namespace

std::chrono::milliseconds since(Moment start, Moment end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
}

std::string tail(const std::string& text, std::size_t size) {
  // With size 1500 and a 2000-character text, this gives "..." followed by the last 1500
  // characters.
  return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

bool wait_serving(const std::function<void()>& serve, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout) {
  // serve() runs before every look at done(), so done() always sees the state after a fresh turn.
  return wait_until(
      [&] {
        serve();
        return done();
      },
      timeout);
}

// argv_ is declared before name_, so it is already filled when name_ reads its first element;
// at(0) throws on an empty argv.
Supervised::Supervised(std::vector<std::string> argv, std::chrono::milliseconds restart_delay)
    : argv_(std::move(argv)),
      name_(std::filesystem::path(argv_.at(0)).filename().string()),
      restart_delay_(restart_delay) {}

void Supervised::service(Moment now) {
  if (process_ && !process_->running()) {
    // A run already gone but not reporting a code is recorded with -1; the run number is the one
    // counted when it started.
    Exit exit{runs_, process_->wait_exit(0ms).value_or(-1), signalled_, now,
              tail(process_->output() + process_->errors())};
    exits_.push_back(std::move(exit));
    process_.reset();
    // The delay counts from the turn that reaps the run, not from the exit itself.
    restart_at_ = now + restart_delay_;
  }
  // restart_at_ starts at the clock's epoch, so the first service() starts run 1 at once unless
  // held.
  if (!process_ && !held_ && now >= restart_at_) {
    process_.emplace(argv_);
    signalled_ = false;
    started_at_ = now;
    ++runs_;
  }
}

bool Supervised::signal(int signal_number) {
  // A run that has just ended by itself is reaped first: its exit must not
  // be taken for the signal's.
  if (!process_ || !process_->running() || !process_->signal(signal_number)) return false;
  signalled_ = true;
  return true;
}

// Linear search; nullptr until service() has reaped that run.
const Supervised::Exit* Supervised::exit_of(int run) const {
  for (const Exit& exit : exits_) {
    if (exit.run == run) return &exit;
  }
  return nullptr;
}

std::vector<Supervised::Exit> Supervised::exits_other_than(const std::vector<int>& documented) const {
  std::vector<Exit> other;
  for (const Exit& exit : exits_) {
    // Exits after the test's own signal are skipped whatever their code.
    if (exit.signalled) continue;
    if (std::find(documented.begin(), documented.end(), exit.code) == documented.end()) other.push_back(exit);
  }
  return other;
}

WatchedViewer::WatchedViewer(Endpoint box) : viewer_(std::move(box)) {
  // Three viewers take the whole video stream while the test looks elsewhere.
  const int size = 16 << 20;
  setsockopt(viewer_.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
}

void WatchedViewer::service(Moment now) {
  // registered_at_ starts at the epoch, so the first service() registers at once.
  if (now - registered_at_ >= kRegistrationPeriod) {
    viewer_.register_viewer();
    registered_at_ = now;
  }
  while (const std::optional<std::string> datagram = viewer_.next_datagram(0ms)) take(*datagram, now);
}

void WatchedViewer::take(const std::string& datagram, Moment now) {
  if (datagram == "B") {
    ++replies_;
    return;
  }
  const std::optional<ReceivedFrame> frame = parse_frame(datagram);
  // Dropping empty payloads lets take_status() read byte 0 without a size check.
  if (!frame || frame->payload.empty()) return;
  if (frame->channel == 1) {
    video_at_ = now;
    static const std::string prefix = keyframe_prefix();
    // A keyframe chunk also ends the wait set by keep_video(), so that chunk itself is the first
    // one written.
    if (frame->payload.compare(0, prefix.size(), prefix) == 0) {
      stream_start_at_ = now;
      video_waits_for_start_ = false;
    }
    if (video_file_.is_open() && !video_waits_for_start_) video_file_ << frame->payload << std::flush;
  } else if (frame->channel == 0) {
    take_status(frame->payload, now);
  }
}

void WatchedViewer::take_status(const std::string& payload, Moment now) {
  const int type = byte_at(payload, 0);
  messages_[type] = Message{now, payload};
  if (std::find(kTelemetryTypes.begin(), kTelemetryTypes.end(), type) != kTelemetryTypes.end())
    telemetry_at_ = now;
  // Only modes 0 and 1 are taken, which keeps the index into mode_at_ in range.
  if (type == kCameraStatus && payload.size() >= 2 && byte_at(payload, 1) <= 1) {
    mode_ = byte_at(payload, 1);
    mode_at_[static_cast<std::size_t>(*mode_)] = now;
  } else if (type == kBoxState && payload.size() >= 3) {
    ++viewer_counts_[byte_at(payload, 2)];
  } else if (type == kLinkReport && payload.size() >= 3 && byte_at(payload, 1) <= 1 &&
             byte_at(payload, 2) <= 3) {
    const std::size_t link = byte_at(payload, 1);
    const std::size_t state = byte_at(payload, 2);
    link_report_at_[link][state] = now;
    if (state == kLinkDown) ++down_reports_[link];
  }
}

const WatchedViewer::Message* WatchedViewer::last_message(int type) const {
  const auto found = messages_.find(type);
  return found == messages_.end() ? nullptr : &found->second;
}

void WatchedViewer::keep_video(const std::filesystem::path& file, bool from_stream_start) {
  if (video_file_.is_open()) video_file_.close();
  // Opens in append mode, so repeated calls add to the same file.
  if (!file.empty()) video_file_.open(file, std::ios::binary | std::ios::app);
  video_waits_for_start_ = from_stream_start;
}

Moment WatchedViewer::link_report_at(Link link, int state) const {
  return link_report_at_.at(link).at(static_cast<std::size_t>(state));
}

std::string WatchedViewer::describe(Moment now) const {
  const auto ago = [&](Moment at) {
    // A default Moment means that kind of traffic has not arrived yet.
    return at == Moment{} ? std::string("never") : std::to_string(since(at, now).count()) + " ms ago";
  };
  std::ostringstream text;
  text << "viewer on port " << viewer_.port() << ": registrations taken " << replies_ << ", telemetry "
       << ago(telemetry_at_) << ", video " << ago(video_at_) << ", stream start " << ago(stream_start_at_)
       << ", photo mode " << ago(mode_at_[0]) << ", video mode " << ago(mode_at_[1]) << ", data link up "
       << ago(link_report_at(kDataLink, kLinkUp)) << ", video link up "
       << ago(link_report_at(kVideoLink, kLinkUp)) << ", viewer counts reported:";
  for (const auto& [count, times] : viewer_counts_) text << " " << count << " (" << times << "x)";
  return text.str();
}

std::string Figures::summary() const {
  if (values_.empty()) return "none";
  std::vector<long long> sorted = values_;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  // Nearest rank: with n = 10, p90 takes index (900 + 99) / 100 - 1 = 8, the ninth smallest; with
  // n = 1, every rank takes index 0.
  const auto rank = [&](std::size_t percent) { return sorted[(n * percent + 99) / 100 - 1]; };
  std::ostringstream text;
  text << "n " << n << ": median " << rank(50) << " ms, p90 " << rank(90) << " ms, max " << sorted.back()
       << " ms";
  return text.str();
}

std::string Figures::all() const {
  std::ostringstream text;
  for (std::size_t i = 0; i < values_.size(); ++i) text << (i ? " " : "") << values_[i];
  return text.str();
}

}  // namespace qbx::test
