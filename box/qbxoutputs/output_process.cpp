#include "box/qbxoutputs/output_process.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "common/printable_text.h"

namespace qbx::outputs {

OutputProcess::OutputProcess(std::string name, RunningTool::Pipes pipes)
    : name_(std::move(name)), pipes_(pipes) {}

void OutputProcess::want(std::optional<Argv> argv) {
  wanted_ = std::move(argv);
}

void OutputProcess::step(Clock::time_point now) {
  reap();
  if (tool_.running()) {
    const bool unwanted = !wanted_ || *wanted_ != running_argv_;
    if (unwanted && !kill_at_) begin_stop(now);
    if (kill_at_ && now >= *kill_at_ && !killed_) {
      log_line("%s: gst-launch-1.0 (pid %d) did not stop within %lld s; killing it\n", name_.c_str(),
               static_cast<int>(tool_.pid()), static_cast<long long>(kStopGrace.count()));
      tool_.signal(SIGKILL);
      killed_ = true;
    }
    return;
  }
  if (wanted_ && (!last_start_ || now - *last_start_ >= kStartInterval)) start(now);
}

std::optional<OutputProcess::Clock::time_point> OutputProcess::next_step() const {
  if (tool_.running()) {
    if (kill_at_ && !killed_) return kill_at_;
    return std::nullopt;
  }
  if (!wanted_) return std::nullopt;
  return last_start_ ? *last_start_ + kStartInterval : Clock::time_point{};
}

void OutputProcess::reap() {
  const std::optional<ToolEnd> end = tool_.poll_end();
  if (!end) return;
  relay_errors();
  flush_line();
  tool_.close_errors();
  tool_.close_stream();
  const bool stopped = kill_at_.has_value();
  kill_at_.reset();
  killed_ = false;
  if (stopped) {
    log_line("%s: gst-launch-1.0 stopped\n", name_.c_str());
  } else if (end->signal != 0) {
    log_line(limiter_, "%s: gst-launch-1.0 ended by signal %d\n", name_.c_str(), end->signal);
  } else {
    log_line(limiter_, "%s: gst-launch-1.0 ended with exit code %d\n", name_.c_str(), end->exit_code);
  }
}

void OutputProcess::start(Clock::time_point now) {
  last_start_ = now;
  ++starts_;
  if (!tool_.start(*wanted_, pipes_)) {
    log_line(limiter_, "%s: cannot start gst-launch-1.0\n", name_.c_str());
    return;
  }
  running_argv_ = *wanted_;
  log_line(limiter_, "%s: started gst-launch-1.0 (pid %d)\n", name_.c_str(), static_cast<int>(tool_.pid()));
}

void OutputProcess::begin_stop(Clock::time_point now) {
  kill_at_ = now + kStopGrace;
  tool_.signal(SIGINT);
}

void OutputProcess::relay_errors() {
  std::array<char, 4096> buffer;
  while (tool_.errors_fd() >= 0) {
    const ssize_t got = read(tool_.errors_fd(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) tool_.close_errors();
      return;
    }
    for (const char c : std::string_view(buffer.data(), static_cast<std::size_t>(got))) {
      if (c == '\n') {
        flush_line();
      } else if (line_.size() < kMaxLine) {
        line_ += c;
      }
    }
  }
}

void OutputProcess::flush_line() {
  if (!line_.empty()) log_line(limiter_, "%s: %s\n", name_.c_str(), printable(line_).c_str());
  line_.clear();
}

}  // namespace qbx::outputs
