// Runs the outside tools of the box. Tools are found on PATH (a name with a
// slash is taken as a path). Texts that come from settings or from the network
// are passed as single argv elements and never reach a shell; only fixed
// command texts of our own go through /bin/sh.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace qbx {

// Exit status of a tool: its exit code, or -1 when it could not be started or
// did not exit normally.
int run_shell(const char* fixed_command);

// Runs argv[0] with the given arguments and waits for it. With `quiet`, its
// standard output and standard error go to /dev/null.
int run_tool(std::initializer_list<const char*> argv, bool quiet = true);
// The same, quiet, for callers that must not hang with a tool: a tool still
// running after `time_limit` is killed, with whatever it started, and gives
// -1.
int run_tool(std::initializer_list<const char*> argv, std::chrono::milliseconds time_limit);

// Starts a quiet tool and returns without waiting for it: the tool runs on
// as a child of init (or of the nearest subreaper), which reaps it. False
// when it could not be handed over; whether it starts is not checked.
bool start_tool(std::initializer_list<const char*> argv);

// A running tool whose standard output is read line by line; its standard
// error is discarded. The tool has `time_limit` from its start to print
// everything and exit: a tool still at it then is killed, with whatever it
// started, and what it printed counts for nothing (timed_out()).
class ToolOutput {
 public:
  ToolOutput(std::initializer_list<const char*> argv, std::chrono::milliseconds time_limit);
  ToolOutput(const ToolOutput&) = delete;
  ToolOutput& operator=(const ToolOutput&) = delete;
  ~ToolOutput();

  bool started() const { return started_; }
  // Reads the next line into `line` (at most size - 1 characters, the line
  // break kept, as fgets does). False at the end of the output and once the
  // time limit has passed.
  bool read_line(char* line, std::size_t size);
  // Reads the next bytes of the output as they come, at most `size`; 0 at
  // the end of the output and once the time limit has passed.
  std::size_t read_some(char* data, std::size_t size);
  // Closes the output and waits for the tool, at most until the time limit;
  // returns its exit status (-1 when it was killed).
  int finish();
  bool timed_out() const { return timed_out_; }

 private:
  // Refills the buffer; false at the end of the output or at the time limit.
  bool fill();
  void kill_tool();

  bool started_ = false;
  pid_t pid_ = -1;  // until it is reaped
  std::chrono::steady_clock::time_point deadline_;
  UniqueFd out_;
  bool timed_out_ = false;
  // Output read but not yet handed out: buffer_[start_, end_).
  std::array<char, 1024> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// How a RunningTool ended: its exit code, or the signal that ended it.
struct ToolEnd {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;      // 0 when it exited
};

// A tool that runs beside its starter until it ends or is stopped, such as
// a pipeline that a supervisor keeps going. It leads a process group of its
// own, so that a signal reaches whatever it started too; it gets SIGKILL
// should the thread that started it end first, so none outlives a starter
// that was killed; it starts with no signal blocked or ignored whatever its
// starter blocks. Its standard input and output are /dev/null.
class RunningTool {
 public:
  struct Pipes {
    bool errors = false;  // its standard error to errors_fd(), else to ours
    bool stream = false;  // its descriptor 3 to stream_fd()
  };

  RunningTool() = default;
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  // Kills it, with its group, and reaps it.
  ~RunningTool();

  // argv[0] is found on PATH unless it holds a slash. False when it could
  // not be started (or one runs already); an argv[0] that cannot be run
  // shows as an end with exit code 127.
  bool start(const std::vector<std::string>& argv, Pipes pipes);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Read ends of the pipes asked for, non-blocking; -1 otherwise. They stay
  // open after the tool ended, until what it wrote has been read.
  int errors_fd() const { return errors_.get(); }
  int stream_fd() const { return stream_.get(); }
  void close_errors() { errors_.reset(); }
  void close_stream() { stream_.reset(); }

  // Sends the signal to its process group; false when it is not running.
  bool signal(int signal_number) const;
  // Reaps it if it has ended; nothing while it runs or when none runs.
  std::optional<ToolEnd> poll_end();
  // SIGKILL to its group, and waits for it.
  void kill_and_reap();

 private:
  pid_t pid_ = -1;  // until it is reaped
  UniqueFd errors_;
  UniqueFd stream_;
};

}  // namespace qbx
