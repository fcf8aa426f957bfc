// Viewer camera commands through the real programs in the two-namespace rig:
// a viewer's JSON command goes to the daemon, out through packetpump to the
// simulated camera, and the camera's next pushes come back to the viewer as
// status messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/sandbox.h"
#include "tests/system/control_path_fixture.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::kWatchdogPass;
// The camera's reports come every second at the slowest; a command's effect
// shows within a few of them.
constexpr auto kEffectTimeout = 8s;

std::uint8_t byte_at(const std::string& payload, std::size_t at) {
  return static_cast<std::uint8_t>(payload.at(at));
}

std::uint32_t u16_at(const std::string& payload, std::size_t at) {
  return byte_at(payload, at) | static_cast<std::uint32_t>(byte_at(payload, at + 1)) << 8;
}

std::uint32_t u32_at(const std::string& payload, std::size_t at) {
  return u16_at(payload, at) | u16_at(payload, at + 2) << 16;
}

// Status message 7: [1] work mode, [2] bits 7-6 = 10 while recording,
// [17-20] files on the card.
bool recording(const std::string& status) {
  return (byte_at(status, 2) & 0xC0) == 0x80;
}
int work_mode(const std::string& status) {
  return byte_at(status, 1);
}
std::uint32_t files(const std::string& status) {
  return u32_at(status, 17);
}

// The end of camsim's log line of a playback release report.
constexpr const char* kPlaybackRelease = "payload 00 00 00 00 00 91 0D 00 00 9C\n";

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

class CameraCommandsSystemTest : public test::ControlPathTest {
 protected:
  void SetUp() override {
    ControlPathTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(data_link_up()) << daemon_.errors();
  }

  bool data_link_up() {
    for (;;) {
      const auto message = viewer_.next_message(5, kWatchdogPass);
      if (!message) return false;
      if (message->payload[1] == 0 && message->payload[2] == 2) return true;
    }
  }

  void command(const std::string& json) const { viewer_.send(test::viewer_frame(json)); }

  // The first status message of `type` for which `wanted` holds, within the
  // time a command takes to show. The viewer registers again first, as
  // viewers do, so that the box keeps it however long the test runs.
  std::optional<std::string> message_where(int type,
                                           const std::function<bool(const std::string&)>& wanted) const {
    viewer_.register_viewer();
    const auto deadline = std::chrono::steady_clock::now() + kEffectTimeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      const auto message = viewer_.next_message(type, left);
      if (!message) return std::nullopt;
      if (wanted(message->payload)) return message->payload;
    }
  }
};

TEST_F(CameraCommandsSystemTest, RecordStartAndStopShowInTheCameraStatus) {
  const auto idle = message_where(7, [](const std::string&) { return true; });
  ASSERT_TRUE(idle) << "camera status";
  EXPECT_EQ(work_mode(*idle), 0) << "the camera starts in photo mode";
  EXPECT_FALSE(recording(*idle));

  command(R"({"cmd":"record","param":"start"})");
  EXPECT_TRUE(message_where(7, [](const std::string& s) { return work_mode(s) == 1 && recording(s); }))
      << "video mode and recording\n"
      << camsim_.output();
  EXPECT_TRUE(daemon_.wait_for_errors("set mode video\nrecord start\n", 1s)) << daemon_.errors();

  command(R"({"cmd":"record","param":"stop"})");
  EXPECT_TRUE(message_where(7, [](const std::string& s) { return !recording(s) && files(s) == 1; }))
      << "stopped, one file on the card\n"
      << camsim_.output();
  EXPECT_TRUE(camsim_.wait_for_output("media written 100MEDIA/DJI_0001.MOV\n", 1s)) << camsim_.output();
}

TEST_F(CameraCommandsSystemTest, AShotTypeAndAShotShowInTheSettingsAndTheStatus) {
  command(R"({"cmd":"shottype","param":"multiple","value1":"5shots"})");
  EXPECT_TRUE(
      message_where(2, [](const std::string& s) { return byte_at(s, 25) == 1 && byte_at(s, 26) == 1; }))
      << "shot mode 1 (several photos), submode 1 (five)\n"
      << camsim_.output();

  command(R"({"cmd":"shot","param":"jpg"})");
  EXPECT_TRUE(message_where(7, [](const std::string& s) { return work_mode(s) == 0 && files(s) == 5; }))
      << "five photos on the card\n"
      << camsim_.output();
  EXPECT_TRUE(camsim_.wait_for_output("media written 100MEDIA/DJI_0005.JPG\n", 1s)) << camsim_.output();

  command(R"({"cmd":"shottype","param":"timelapse","value1":"2","value2":"60"})");
  EXPECT_TRUE(message_where(
      2,
      [](const std::string& s) { return byte_at(s, 25) == 4 && u16_at(s, 27) == 2 && u16_at(s, 29) == 60; }))
      << "timelapse every 2 s for 60 s\n"
      << camsim_.output();
}

TEST_F(CameraCommandsSystemTest, AShotFromVideoModeSwitchesTheCameraToPhotos) {
  command(R"({"cmd":"camera","param":"mode","value1":"video"})");
  ASSERT_TRUE(message_where(7, [](const std::string& s) { return work_mode(s) == 1; })) << camsim_.output();
  command(R"({"cmd":"shot","param":"raw"})");
  EXPECT_TRUE(message_where(7, [](const std::string& s) { return work_mode(s) == 0 && files(s) == 1; }))
      << camsim_.output();
  EXPECT_TRUE(camsim_.wait_for_output("media written 100MEDIA/DJI_0001.DNG\n", 1s)) << camsim_.output();
}

// The delete sequence waits for the camera's confirmation screen, which it
// reads from the camera's playback report.
TEST_F(CameraCommandsSystemTest, PlaybackDeletesTheFileShownOnceTheCameraAsks) {
  command(R"({"cmd":"shot","param":"jpg"})");
  ASSERT_TRUE(message_where(7, [](const std::string& s) { return files(s) == 1; })) << camsim_.output();
  command(R"({"cmd":"playback","param":"enter"})");
  // The enter sequence ends with three releases to each receiver.
  ASSERT_TRUE(test::wait_until([&] { return occurrences(camsim_.output(), kPlaybackRelease) == 6; }, 5s))
      << camsim_.output();
  command(R"({"cmd":"playback","param":"delete"})");
  EXPECT_TRUE(camsim_.wait_for_output("media deleted 100MEDIA/DJI_0001.JPG\n", kEffectTimeout))
      << camsim_.output() << daemon_.errors();
  EXPECT_TRUE(message_where(7, [](const std::string& s) { return files(s) == 0; }))
      << camsim_.output() << camsim_.errors() << daemon_.errors();
}

}  // namespace
}  // namespace qbx
