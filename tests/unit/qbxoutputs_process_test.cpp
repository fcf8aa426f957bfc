// qbxoutputs' runs with real processes and times handed in: the start
// rate, the stop with its grace, a replaced pipeline, what a run says on its
// standard error, and the transcoder's stream cut into datagrams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "box/qbxoutputs/output_process.h"
#include "box/qbxoutputs/transcode_relay.h"
#include "tests/support/sandbox.h"

namespace qbx::outputs {
namespace {

using namespace std::chrono_literals;
using Clock = OutputProcess::Clock;

constexpr auto kAmpleTime = 30s;
constexpr RunningTool::Pipes kNoPipes{};

// Steps the process at `now` until its run is gone.
bool wait_until_gone(OutputProcess& output, Clock::time_point now) {
  return test::wait_until(
      [&] {
        output.step(now);
        return !output.running();
      },
      kAmpleTime);
}

std::vector<std::string> touch_then_sleep(const std::string& file, bool ignore_sigint) {
  const std::string ignore = ignore_sigint ? "trap '' INT; " : "";
  return {"sh", "-c", ignore + "touch " + file + "; exec sleep 60"};
}

bool exists(const std::string& file) {
  return access(file.c_str(), F_OK) == 0;
}

TEST(OutputProcess, StartsARunThatEndedAgainNoSoonerThanASecondAfterItsStart) {
  OutputProcess output("test", kNoPipes);
  output.want(std::vector<std::string>{"false"});
  const Clock::time_point start = Clock::now();
  output.step(start);
  ASSERT_EQ(output.starts(), 1);
  ASSERT_TRUE(wait_until_gone(output, start));
  output.step(start + 999ms);
  EXPECT_EQ(output.starts(), 1);
  EXPECT_EQ(output.next_step(), start + 1s);
  output.step(start + 1s);
  EXPECT_EQ(output.starts(), 2);
}

TEST(OutputProcess, StopsAnUnwantedRunWithSigint) {
  const std::string ready = test::sandbox_dir() + "/ready";
  OutputProcess output("test", kNoPipes);
  output.want(touch_then_sleep(ready, false));
  const Clock::time_point start = Clock::now();
  output.step(start);
  ASSERT_TRUE(test::wait_until([&] { return exists(ready); }, kAmpleTime));
  output.want(std::nullopt);
  EXPECT_TRUE(wait_until_gone(output, start + 10ms)) << "SIGINT ends a run that keeps its default";
  output.step(start + 5s);
  EXPECT_EQ(output.starts(), 1) << "nothing is wanted any more";
}

TEST(OutputProcess, KillsARunThatOutlivesItsGrace) {
  const std::string ready = test::sandbox_dir() + "/ready";
  OutputProcess output("test", kNoPipes);
  output.want(touch_then_sleep(ready, true));
  const Clock::time_point start = Clock::now();
  output.step(start);
  ASSERT_TRUE(test::wait_until([&] { return exists(ready); }, kAmpleTime));
  const pid_t pid = output.pid();
  output.want(std::nullopt);
  output.step(start);
  EXPECT_EQ(output.next_step(), start + OutputProcess::kStopGrace);
  output.step(start + OutputProcess::kStopGrace - 1ms);
  EXPECT_TRUE(output.running()) << "it ignores SIGINT";
  EXPECT_EQ(kill(pid, 0), 0);
  EXPECT_TRUE(wait_until_gone(output, start + OutputProcess::kStopGrace));
}

TEST(OutputProcess, ReplacesItsRunWhenAnotherPipelineIsWanted) {
  const std::string first = test::sandbox_dir() + "/first";
  const std::string second = test::sandbox_dir() + "/second";
  OutputProcess output("test", kNoPipes);
  output.want(touch_then_sleep(first, false));
  const Clock::time_point start = Clock::now();
  output.step(start);
  ASSERT_TRUE(test::wait_until([&] { return exists(first); }, kAmpleTime));
  const pid_t first_pid = output.pid();
  output.want(touch_then_sleep(second, false));
  ASSERT_TRUE(wait_until_gone(output, start + 10ms));
  EXPECT_FALSE(exists(second));
  output.step(start + 1s);
  ASSERT_TRUE(output.running());
  EXPECT_NE(output.pid(), first_pid);
  EXPECT_TRUE(test::wait_until([&] { return exists(second); }, kAmpleTime));
  output.want(touch_then_sleep(second, false));
  output.step(start + 5s);
  EXPECT_TRUE(output.running());
  EXPECT_EQ(output.starts(), 2) << "the same pipeline wanted again keeps its run";
}

TEST(OutputProcess, PassesOnAFewLinesASecondOfWhatItsRunWritesOnStandardError) {
  OutputProcess output("rtmp", RunningTool::Pipes{.errors = true, .stream = false});
  output.want(std::vector<std::string>{
      "sh", "-c", "{ printf 'one\\033[2J\\n'; for i in $(seq 1000); do echo flood; done; } >&2"});
  ::testing::internal::CaptureStderr();
  const Clock::time_point start = Clock::now();
  output.step(start);
  test::wait_until(
      [&] {
        output.relay_errors();
        output.step(start);
        return !output.running() && output.errors_fd() < 0;
      },
      kAmpleTime);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("rtmp: started gst-launch-1.0 (pid "), std::string::npos) << logged;
  EXPECT_EQ(logged.find("\033"), std::string::npos) << "control characters are escaped";
  std::size_t lines = 0;
  for (std::size_t at = logged.find('\n'); at != std::string::npos; at = logged.find('\n', at + 1)) ++lines;
  // Each second's few lines, and the count of the ones left out.
  EXPECT_LE(lines, static_cast<std::size_t>((seconds + 1) * (LogLimiter::kLinesPerSecond + 1))) << logged;
}

TEST(TranscodeRelay, SendsThePipesBytesInOrderInDatagramsOfAt10000BytesAtMost) {
  const UniqueFd sink = test::udp_socket({"127.0.0.1", 0});
  ASSERT_TRUE(sink);
  TranscodeRelay relay(test::local_port(sink.get()));
  ASSERT_TRUE(relay.ready());
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  std::string stream;
  for (int i = 0; stream.size() < 25000; ++i) stream += "chunk " + std::to_string(i) + ";";
  ASSERT_EQ(write(write_end.get(), stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));

  EXPECT_TRUE(relay.relay(read_end.get())) << "the pipe is still open";
  std::string received;
  while (std::optional<std::string> datagram = test::receive(sink.get(), 1s)) {
    EXPECT_LE(datagram->size(), 10000u);
    received += *datagram;
    if (received.size() >= stream.size()) break;
  }
  EXPECT_EQ(received, stream);
  write_end.reset();
  EXPECT_FALSE(relay.relay(read_end.get())) << "the transcoder closed it";
}

}  // namespace
}  // namespace qbx::outputs
