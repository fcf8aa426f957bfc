// What the fault tests are made of: programs run as the box's start-up
// scripts run them (started again once they have gone), viewers that stay
// registered the whole time and note when each kind of traffic last reached
// them, and the figures of a run.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sandbox.h"

namespace qbx::test {

using Clock = std::chrono::steady_clock;
using Moment = Clock::time_point;

std::chrono::milliseconds since(Moment start, Moment end = Clock::now());
// The last `size` characters of `text`.
std::string tail(const std::string& text, std::size_t size = 1500);
// wait_until for a rig that needs a turn of its own before each look at
// `done` (its viewers read and register again, its pumps are started again).
bool wait_serving(const std::function<void()>& serve, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout);

// A program as the box's start-up scripts run it: started, and started again
// `restart_delay` after each run has gone, whatever ended it.
class Supervised {
 public:
  struct Exit {
    int run = 0;  // 1 for the first
    int code = 0;
    bool signalled = false;  // by the test, through signal()
    Moment at{};
    std::string output;  // the run's last words, for failure messages
  };

  Supervised(std::vector<std::string> argv, std::chrono::milliseconds restart_delay);
  Supervised(const Supervised&) = delete;
  Supervised& operator=(const Supervised&) = delete;

  // Reaps a run that has gone and starts the next when it is due.
  void service(Moment now);
  // While held, a run that has gone is reaped but not started again; the
  // next starts at the first service() after the release, if it is due.
  void hold(bool held) { held_ = held; }
  // Sends the signal to the current run; false when none runs.
  bool signal(int signal_number);

  const std::string& name() const { return name_; }
  int runs() const { return runs_; }
  bool running() const { return process_.has_value(); }
  Moment started_at() const { return started_at_; }
  const std::vector<Exit>& exits() const { return exits_; }
  // How run number `run` ended; nothing while it runs.
  const Exit* exit_of(int run) const;
  // The exits whose code is not in `documented`, the test's own signals apart.
  std::vector<Exit> exits_other_than(const std::vector<int>& documented) const;

 private:
  std::vector<std::string> argv_;
  std::string name_;
  std::chrono::milliseconds restart_delay_;
  std::optional<Process> process_;
  bool signalled_ = false;
  bool held_ = false;
  Moment restart_at_{};
  Moment started_at_{};
  int runs_ = 0;
  std::vector<Exit> exits_;
};

// A viewer as the app is one: it registers again every second and reads all
// that the box sends it. It notes when camera telemetry, video, the start of
// a fresh stream, each camera work mode and each link report last reached
// it, keeps the latest status message of each type and, when asked, the
// video, and keeps what would show that the box had dropped it.
class WatchedViewer {
 public:
  enum Link { kDataLink = 0, kVideoLink = 1 };
  static constexpr int kLinkDown = 0;
  static constexpr int kLinkUp = 2;

  struct Message {
    Moment at{};
    std::string payload;  // type byte first
  };

  // `box`: the box's command port, or a relay server that passes frames on.
  explicit WatchedViewer(Endpoint box = {"127.0.0.1", 4242});

  // Reads what has come, and registers again when it is time.
  void service(Moment now);
  void send(std::string_view datagram) const { viewer_.send(datagram); }

  bool registered() const { return replies_ > 0; }
  // A reply after the first comes only when the box had dropped the viewer
  // and took it in again.
  int registrations_taken() const { return replies_; }
  // How often each viewer count came in the box state reports since the
  // last forget_viewer_counts().
  const std::map<int, int>& viewer_counts() const { return viewer_counts_; }
  void forget_viewer_counts() { viewer_counts_.clear(); }

  Moment telemetry_at() const { return telemetry_at_; }
  Moment video_at() const { return video_at_; }
  // Video that starts with the keyframe prefix: framepump's first chunk of a
  // run (or after a change of the viewer count, which must not come here).
  Moment stream_start_at() const { return stream_start_at_; }
  // A camera status report with this work mode (0 photo, 1 video).
  Moment mode_at(int mode) const { return mode_at_.at(static_cast<std::size_t>(mode)); }
  std::optional<int> mode() const { return mode_; }
  Moment link_report_at(Link link, int state) const;
  int link_down_reports(Link link) const { return down_reports_.at(link); }
  // The latest status message of that type; nullptr before the first.
  const Message* last_message(int type) const;
  // Appends the video that comes from now on to `file`, or with
  // `from_stream_start` from the next start of a fresh stream on; an empty
  // path stops.
  void keep_video(const std::filesystem::path& file, bool from_stream_start = false);
  std::string describe(Moment now) const;

 private:
  void take(const std::string& datagram, Moment now);
  void take_status(const std::string& payload, Moment now);

  TestViewer viewer_;
  Moment registered_at_{};
  int replies_ = 0;
  std::map<int, int> viewer_counts_;
  Moment telemetry_at_{};
  Moment video_at_{};
  Moment stream_start_at_{};
  std::array<Moment, 2> mode_at_{};
  std::optional<int> mode_;
  std::array<std::array<Moment, 4>, 2> link_report_at_{};
  std::array<int, 2> down_reports_{};
  std::map<int, Message> messages_;
  std::ofstream video_file_;
  bool video_waits_for_start_ = false;
};

// Durations of one kind, summed up as median, 90th percentile and maximum.
class Figures {
 public:
  void add(std::chrono::milliseconds value) { values_.push_back(value.count()); }
  bool empty() const { return values_.empty(); }
  // "n 50: median 312 ms, p90 420 ms, max 610 ms"
  std::string summary() const;
  // Every value in order, separated by blanks.
  std::string all() const;

 private:
  std::vector<long long> values_;
};

}  // namespace qbx::test
