#include "daemon/viewer/pending_command_poller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/capturing_handlers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

class PollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewers_.attach_socket(sender_.get());
    viewers_.register_client("127.0.0.1", test::local_port(viewer_.get()), 0);
  }

  // The status message types that reached the viewer, with their lengths.
  std::vector<std::pair<int, std::size_t>> received() {
    std::vector<std::pair<int, std::size_t>> messages;
    while (const auto datagram = test::receive(viewer_.get(), 50ms)) {
      messages.emplace_back(static_cast<std::uint8_t>(datagram->at(kFrameHeaderSize)),
                            datagram->size() - kFrameHeaderSize);
    }
    return messages;
  }

  HudRecord hud_{};
  Records records_{hud_};
  test::FakeClock clock_{-2'000'000'000};  // a negative clock, as for half of every 49 days
  ViewerLink viewers_{records_, clock_};
  test::CapturingHandlers handlers_;
  PendingCommandPoller poller_{records_, viewers_, handlers_, clock_};
  UniqueFd sender_ = test::udp_socket({"127.0.0.1", 0});
  UniqueFd viewer_ = test::udp_socket({"127.0.0.1", 0});
};

using Messages = std::vector<std::pair<int, std::size_t>>;

TEST_F(PollerTest, RunsAPendingCommandOnceAndClearsIt) {
  copy_text(hud_.pending_command, "{\"cmd\":\"camera\",\"param\":\"record\",\"value1\":\"start\"}");
  hud_.pending_command[300] = 'x';  // left behind by an earlier, longer command
  poller_.run_pass();
  poller_.run_pass();
  EXPECT_EQ(handlers_.json_commands(),
            std::vector<std::string>{"{\"cmd\":\"camera\",\"param\":\"record\",\"value1\":\"start\"}"});
  EXPECT_EQ(std::string(hud_.pending_command, sizeof hud_.pending_command), std::string(512, '\0'));
}

TEST_F(PollerTest, SendsRcChannelsAndTheShortJoystickMessageOnTheirOwnClocks) {
  records_.config_record().rc_input_enabled = true;
  struct Step {
    std::int32_t advance;
    Messages expected;
  };
  const Step steps[] = {
      {0, {{15, 67}, {17, 7}}},  // the first pass sends both at once
      {300, {}},
      {1, {{15, 67}}},    // 301 ms
      {699, {{15, 67}}},  // 1000 ms
      {1, {{17, 7}}},     // 1001 ms
  };
  for (const auto& step : steps) {
    clock_.advance(step.advance);
    poller_.run_pass();
    EXPECT_EQ(received(), step.expected) << "after " << step.advance << " ms more";
  }
}

TEST_F(PollerTest, SendsTheFullJoystickMessageEvery300MsWhileEnabled) {
  records_.config_record().joystick_enabled = true;
  const std::pair<std::int32_t, Messages> steps[] = {{0, {{17, 41}}}, {300, {}}, {1, {{17, 41}}}};
  for (const auto& [advance, expected] : steps) {
    clock_.advance(advance);
    poller_.run_pass();
    EXPECT_EQ(received(), expected) << "after " << advance << " ms more";
  }
}

TEST(ControlStatusMessages, CarryTheHudValuesLittleEndian) {
  HudRecord hud{};
  hud.rc_input_state = 3;
  hud.rc_channels[0] = -2;
  hud.rc_channels[31] = 0x1234;
  const auto rc = build_rc_channels_message(hud);
  EXPECT_EQ(std::vector<std::uint8_t>(rc.begin(), rc.begin() + 5),
            (std::vector<std::uint8_t>{15, 3, 32, 0xFE, 0xFF}));
  EXPECT_EQ(rc[65], 0x34);
  EXPECT_EQ(rc[66], 0x12);

  hud.joystick_state = 1;
  hud.joystick_byte_2 = 0xA2;
  hud.joystick_byte_3 = 0xA3;
  hud.js_buttons = 0x80000001;
  hud.js_axes[0] = -32768;
  hud.js_axes[15] = 0x0102;
  const auto full = build_joystick_message(hud, true);
  ASSERT_EQ(full.length, 41u);
  EXPECT_EQ(std::vector<std::uint8_t>(full.bytes.begin(), full.bytes.begin() + 11),
            (std::vector<std::uint8_t>{17, 1, 0xA2, 0xA3, 0x01, 0, 0, 0x80, 16, 0x00, 0x80}));
  EXPECT_EQ(full.bytes[39], 0x02);
  EXPECT_EQ(full.bytes[40], 0x01);

  const auto idle = build_joystick_message(hud, false);
  ASSERT_EQ(idle.length, 7u);
  EXPECT_EQ(std::vector<std::uint8_t>(idle.bytes.begin(), idle.bytes.begin() + 7),
            (std::vector<std::uint8_t>{17, 1, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace qbx
