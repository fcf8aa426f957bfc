#include "common/tool_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/kernel_setting.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using test::stub_calls;

TEST(RunTool, ReturnsTheExitStatusOrMinusOne) {
  EXPECT_EQ(run_tool({"sh", "-c", "exit 0"}), 0);
  EXPECT_EQ(run_tool({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(run_tool({"sh", "-c", "kill -9 $$"}), -1) << "killed by a signal";
  EXPECT_EQ(run_tool({"no-such-tool-anywhere"}), -1) << "cannot start";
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
  ToolOutput tool({"sh", "-c", "printf 'one\\ntwo\\nlast'; exit 4"});
  ASSERT_TRUE(tool.started());
  std::vector<std::string> lines;
  char line[16];
  while (tool.read_line(line, sizeof line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n", "last"}));
  EXPECT_EQ(tool.finish(), 4);
}

TEST(ToolOutput, CutsLongLinesLikeFgets) {
  ToolOutput tool({"sh", "-c", "echo abcdefghij"});
  std::vector<std::string> pieces;
  char line[5];
  while (tool.read_line(line, sizeof line)) pieces.emplace_back(line);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "efgh", "ij\n"}));
  EXPECT_EQ(tool.finish(), 0);
}

TEST(ToolOutput, ThatCannotStartReadsNothing) {
  ToolOutput tool({"no-such-tool-anywhere"});
  char line[8];
  EXPECT_FALSE(tool.started());
  EXPECT_FALSE(tool.read_line(line, sizeof line));
  EXPECT_EQ(tool.finish(), -1);
}

}  // namespace
}  // namespace qbx
