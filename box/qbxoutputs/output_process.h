// One output's gst-launch-1.0: started while its output wants a pipeline,
// started again whenever it ends (the daemon kills it by name after a
// change, or it failed: a server away, say), never more than once a second,
// and stopped when its output wants no pipeline or another one: SIGINT,
// which gst-launch-1.0 takes to end cleanly, then SIGKILL after a grace.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/tool_runner.h"

namespace qbx::outputs {

class OutputProcess {
 public:
  using Clock = std::chrono::steady_clock;
  using Argv = std::vector<std::string>;

  static constexpr auto kStartInterval = std::chrono::seconds(1);
  static constexpr auto kStopGrace = std::chrono::seconds(2);
  static constexpr std::size_t kMaxLine = 900;

  // `name` leads each of its log lines; `pipes` are what its runs get.
  OutputProcess(std::string name, RunningTool::Pipes pipes);
  OutputProcess(const OutputProcess&) = delete;
  OutputProcess& operator=(const OutputProcess&) = delete;

  // The pipeline that should run from now on, or none.
  void want(std::optional<Argv> argv);
  // Does what is due at `now`: reaps a run that ended, stops one that is
  // no longer wanted, kills one whose grace is over, starts the wanted one.
  void step(Clock::time_point now);
  // When step has something to do next that no descriptor and no want()
  // will announce; nothing while only those can.
  std::optional<Clock::time_point> next_step() const;

  // Passes what the run wrote on its standard error to ours, line by line
  // behind the name, a few lines a second at most.
  void relay_errors();
  int errors_fd() const { return tool_.errors_fd(); }
  int stream_fd() const { return tool_.stream_fd(); }
  // After the stream's end has been read.
  void close_stream() { tool_.close_stream(); }

  bool running() const { return tool_.running(); }
  pid_t pid() const { return tool_.pid(); }
  int starts() const { return starts_; }
  const std::string& name() const { return name_; }

 private:
  void reap();
  void start(Clock::time_point now);
  void begin_stop(Clock::time_point now);
  void flush_line();

  const std::string name_;
  const RunningTool::Pipes pipes_;
  std::optional<Argv> wanted_;
  RunningTool tool_;
  Argv running_argv_;
  std::optional<Clock::time_point> last_start_;
  std::optional<Clock::time_point> kill_at_;  // set while a run is being stopped
  bool killed_ = false;
  int starts_ = 0;
  std::string line_;  // a line of its standard error not yet whole
  LogLimiter limiter_;
};

}  // namespace qbx::outputs
