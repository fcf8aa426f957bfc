#include "common/tool_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/kernel_setting.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::stub_calls;

// More than any of these tools needs, however loaded the machine.
constexpr auto kAmpleTime = 30s;

TEST(RunTool, ReturnsTheExitStatusOrMinusOne) {
  EXPECT_EQ(run_tool({"sh", "-c", "exit 0"}), 0);
  EXPECT_EQ(run_tool({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(run_tool({"sh", "-c", "kill -9 $$"}), -1) << "killed by a signal";
}

TEST(RunTool, ReturnsMinusOneForAToolThatCannotStart) {
  if (!test::spawn_reports_start_failures()) GTEST_SKIP() << test::kSpawnHidesStartFailures;
  EXPECT_EQ(run_tool({"no-such-tool-anywhere"}), -1);
  EXPECT_EQ(run_tool({"no-such-tool-anywhere"}, kAmpleTime), -1) << "with a time limit";
}

TEST(RunTool, FindsToolsOnPathAndPassesEachArgumentWhole) {
  const char* hostile = "a b; touch /run/injected";
  ASSERT_EQ(run_tool({"ping", hostile, "$(touch /run/injected2)", ""}), 0);
  const auto calls = stub_calls("ping");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"ping", hostile, "$(touch /run/injected2)", ""}));
  EXPECT_NE(access("/run/injected", F_OK), 0);
  EXPECT_NE(access("/run/injected2", F_OK), 0);
}

TEST(RunShell, RunsAFixedCommandWithItsRedirections) {
  EXPECT_EQ(run_shell("echo performance > /run/governor"), 0);
  EXPECT_EQ(test::read_file("/run/governor"), "performance\n");
  EXPECT_NE(run_shell("echo x > /no/such/dir/file 2>/dev/null"), 0);
}

TEST(KernelSetting, WritesOnlyASettingThatExists) {
  ASSERT_TRUE(test::write_file("/run/setting", "0\n"));
  EXPECT_TRUE(write_kernel_setting("/run/setting", "1\n"));
  EXPECT_EQ(test::read_file("/run/setting"), "1\n");

  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_kernel_setting("/run/missing_setting", "1\n"));
  EXPECT_FALSE(write_kernel_setting("/run/no/such/dir/setting", "1\n"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(access("/run/missing_setting", F_OK), 0) << "a missing setting is never created";
}

TEST(ToolOutput, ReadsLinesAndTheExitStatus) {
  ToolOutput tool({"sh", "-c", "printf 'one\\ntwo\\nlast'; exit 4"}, kAmpleTime);
  ASSERT_TRUE(tool.started());
  std::vector<std::string> lines;
  char line[16];
  while (tool.read_line(line, sizeof line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n", "last"}));
  EXPECT_EQ(tool.finish(), 4);
}

TEST(ToolOutput, CutsLongLinesLikeFgets) {
  ToolOutput tool({"sh", "-c", "echo abcdefghij"}, kAmpleTime);
  std::vector<std::string> pieces;
  char line[5];
  while (tool.read_line(line, sizeof line)) pieces.emplace_back(line);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "efgh", "ij\n"}));
  EXPECT_EQ(tool.finish(), 0);
}

TEST(ToolOutput, ThatCannotStartReadsNothing) {
  if (!test::spawn_reports_start_failures()) GTEST_SKIP() << test::kSpawnHidesStartFailures;
  ToolOutput tool({"no-such-tool-anywhere"}, kAmpleTime);
  char line[8];
  EXPECT_FALSE(tool.started());
  EXPECT_FALSE(tool.read_line(line, sizeof line));
  EXPECT_EQ(tool.finish(), -1);
}

// ------------------------------------------------------------ hung tools

// Each stand-in writes the pids of what it starts to this file, one a line.
constexpr const char* kPidFile = "/run/hung-tool.pids";
// Long enough for a shell to start even on a loaded machine.
constexpr auto kTimeLimit = 1000ms;
// The tools hang for 60 s; returning well before that is what counts.
constexpr auto kLongBeforeTheToolEnds = 30s;

struct HungTool {
  const char* name;
  const char* script;
  bool exits;  // the tool itself exits; only what it left behind hangs on
};

const HungTool kHungTools[] = {
    {"silent", "echo $$ >>/run/hung-tool.pids; exec sleep 60", false},
    {"a line, then silence", "echo $$ >>/run/hung-tool.pids; echo '{\"freq\":5745}'; exec sleep 60", false},
    {"closes its output and stays", "echo $$ >>/run/hung-tool.pids; exec sleep 60 >&-", false},
    {"waits for a child", "sleep 60 & echo $! >>/run/hung-tool.pids; wait", false},
    {"leaves a child holding its output", "sleep 60 & echo $! >>/run/hung-tool.pids; echo done", true},
};

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// The tool was reaped and nothing it started is left: its own pid is ours to
// reap, what it started is reaped by the sandbox's init once it is killed.
void expect_all_gone(const std::string& name) {
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << name << ": a child of ours is left";
  EXPECT_EQ(errno, ECHILD) << name;
  const std::string pids = test::read_file(kPidFile).value_or("");
  std::istringstream lines(pids);
  for (pid_t pid = 0; lines >> pid;) {
    EXPECT_TRUE(test::wait_until([&] { return kill(pid, 0) != 0; }, kAmpleTime))
        << name << ": process " << pid << " is still there";
  }
  std::remove(kPidFile);
}

TEST(ToolOutput, AToolThatHangsIsKilledAtItsTimeLimitAndCountsForNothing) {
  for (const HungTool& tool : kHungTools) {
    const std::size_t descriptors = open_descriptors();
    const auto start = std::chrono::steady_clock::now();
    {
      ToolOutput output({"sh", "-c", tool.script}, kTimeLimit);
      ASSERT_TRUE(output.started()) << tool.name;
      char line[99];
      while (output.read_line(line, sizeof line)) {
      }
      EXPECT_EQ(output.finish(), -1) << tool.name;
      EXPECT_TRUE(output.timed_out()) << tool.name;
      EXPECT_FALSE(output.read_line(line, sizeof line)) << tool.name;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, kTimeLimit) << tool.name;
    EXPECT_LT(took, kLongBeforeTheToolEnds) << tool.name;
    EXPECT_EQ(open_descriptors(), descriptors) << tool.name;
    expect_all_gone(tool.name);
  }
}

TEST(ToolOutput, AToolThatEndsInTimeIsReadWholeAndLeavesNothingOpen) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> lines;
    int status;
  };
  const Case cases[] = {
      {"prints and exits", "echo one; echo two; exit 2", {"one\n", "two\n"}, 2},
      {"exits before it is read", "exit 0", {}, 0},
  };
  for (const Case& c : cases) {
    const std::size_t descriptors = open_descriptors();
    {
      ToolOutput output({"sh", "-c", c.script}, kAmpleTime);
      EXPECT_TRUE(output.started()) << c.name;
      std::vector<std::string> lines;
      char line[99];
      while (output.read_line(line, sizeof line)) lines.emplace_back(line);
      EXPECT_EQ(lines, c.lines) << c.name;
      EXPECT_EQ(output.finish(), c.status) << c.name;
      EXPECT_FALSE(output.timed_out()) << c.name;
    }
    EXPECT_EQ(open_descriptors(), descriptors) << c.name;
    expect_all_gone(c.name);
  }
  const std::size_t descriptors = open_descriptors();
  { ToolOutput missing({"no-such-tool-anywhere"}, kAmpleTime); }
  EXPECT_EQ(open_descriptors(), descriptors) << "a tool that cannot start";
}

TEST(RunTool, WithATimeLimitKillsAToolThatHangs) {
  for (const HungTool& tool : kHungTools) {
    if (tool.exits) continue;  // its output goes nowhere, so nothing waits for what it left
    const std::size_t descriptors = open_descriptors();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_tool({"sh", "-c", tool.script}, kTimeLimit), -1) << tool.name;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kLongBeforeTheToolEnds) << tool.name;
    EXPECT_EQ(open_descriptors(), descriptors) << tool.name;
    expect_all_gone(tool.name);
  }
}

TEST(RunTool, WithATimeLimitReturnsTheExitStatusOfAToolThatEndsInTime) {
  EXPECT_EQ(run_tool({"sh", "-c", "exit 3"}, kAmpleTime), 3);
  EXPECT_EQ(run_tool({"sh", "-c", "kill -9 $$"}, kAmpleTime), -1) << "killed by a signal";
  expect_all_gone("tools that end");
}

TEST(StartTool, ReturnsWhileTheToolRunsOnAsNoChildOfOurs) {
  test::reset_stub("tvservice");
  test::set_stub_hangs("tvservice");
  ASSERT_TRUE(start_tool({"tvservice", "-e", "CEA 4"}));
  ASSERT_TRUE(test::wait_until([] { return !test::hung_stub_pids("tvservice").empty(); }, kAmpleTime));
  const pid_t tool = test::hung_stub_pids("tvservice").front();
  EXPECT_EQ(stub_calls("tvservice"), (std::vector<test::StubCall>{{"tvservice", "-e", "CEA 4"}}));
  EXPECT_EQ(waitpid(tool, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  kill(tool, SIGKILL);
  test::reset_stub("tvservice");
}

// ------------------------------------------------------------ running tools

std::optional<ToolEnd> wait_for_end(RunningTool& tool) {
  std::optional<ToolEnd> end;
  test::wait_until(
      [&] {
        end = tool.poll_end();
        return end.has_value();
      },
      kAmpleTime);
  return end;
}

// All that a non-blocking pipe holds until its writer has gone.
std::string read_all(int fd) {
  std::string text;
  test::wait_until(
      [&] {
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        return got == 0;
      },
      kAmpleTime);
  return text;
}

TEST(RunningTool, TellsHowItEndedAndHandsOverItsErrorsAndStream) {
  RunningTool tool;
  ASSERT_TRUE(tool.start({"sh", "-c", "echo trouble >&2; printf 'bytes' >&3; exit 5"},
                         {.errors = true, .stream = true}));
  EXPECT_EQ(read_all(tool.errors_fd()), "trouble\n");
  EXPECT_EQ(read_all(tool.stream_fd()), "bytes");
  const std::optional<ToolEnd> end = wait_for_end(tool);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code, 5);
  EXPECT_EQ(end->signal, 0);
  EXPECT_FALSE(tool.running());
  EXPECT_FALSE(tool.poll_end()) << "reaped once";

  ASSERT_TRUE(tool.start({"sleep", "60"}, {}));
  EXPECT_FALSE(tool.poll_end()) << "still running";
  EXPECT_TRUE(tool.signal(SIGTERM));
  const std::optional<ToolEnd> killed = wait_for_end(tool);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGTERM);
  EXPECT_EQ(killed->exit_code, -1);

  ASSERT_TRUE(tool.start({"no-such-tool-anywhere"}, {}));
  const std::optional<ToolEnd> missing = wait_for_end(tool);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->exit_code, 127);
}

// A supervisor blocks the signals it takes on a descriptor; its tools must
// still end on them.
TEST(RunningTool, StartsWithNoSignalBlockedOrIgnoredWhateverItsStarterDoes) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &before), 0);
  const auto hangup_before = signal(SIGHUP, SIG_IGN);
  RunningTool tool;
  const bool started = tool.start({"sleep", "60"}, {});
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  signal(SIGHUP, hangup_before);
  ASSERT_TRUE(started);
  EXPECT_TRUE(tool.signal(SIGINT));
  const std::optional<ToolEnd> interrupted = wait_for_end(tool);
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(interrupted->signal, SIGINT);

  ASSERT_TRUE(tool.start({"sleep", "60"}, {}));
  EXPECT_TRUE(tool.signal(SIGHUP));
  const std::optional<ToolEnd> hung_up = wait_for_end(tool);
  ASSERT_TRUE(hung_up);
  EXPECT_EQ(hung_up->signal, SIGHUP);
}

TEST(RunningTool, TakesWhatItStartedAlongAndLeavesNothingOpenWhenItGoes) {
  const std::size_t descriptors = open_descriptors();
  {
    RunningTool tool;
    ASSERT_TRUE(tool.start({"sh", "-c", "sleep 60 & echo $! >>/run/hung-tool.pids; wait"},
                           {.errors = true, .stream = true}));
    ASSERT_TRUE(test::wait_until([] { return test::read_file(kPidFile).has_value(); }, kAmpleTime));
  }
  EXPECT_EQ(open_descriptors(), descriptors);
  expect_all_gone("a running tool's child");
}

}  // namespace
}  // namespace qbx
