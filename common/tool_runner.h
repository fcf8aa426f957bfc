// Runs the outside tools of the box. Tools are found on PATH (a name with a
// slash is taken as a path). Texts that come from settings or from the network
// are passed as single argv elements and never reach a shell; only fixed
// command texts of our own go through /bin/sh.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <initializer_list>

namespace qbx {

// Exit status of a tool: its exit code, or -1 when it could not be started or
// did not exit normally.
int run_shell(const char* fixed_command);

// Runs argv[0] with the given arguments and waits for it. With `quiet`, its
// standard output and standard error go to /dev/null.
int run_tool(std::initializer_list<const char*> argv, bool quiet = true);

// A running tool whose standard output is read line by line; its standard
// error is discarded.
class ToolOutput {
 public:
  explicit ToolOutput(std::initializer_list<const char*> argv);
  ToolOutput(const ToolOutput&) = delete;
  ToolOutput& operator=(const ToolOutput&) = delete;
  ~ToolOutput();

  bool started() const { return pid_ > 0; }
  // Reads the next line into `line` (at most size - 1 characters, the line
  // break kept, as fgets does). False at the end of the output.
  bool read_line(char* line, std::size_t size);
  // Closes the output and waits for the tool; returns its exit status.
  int finish();

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
};

}  // namespace qbx
