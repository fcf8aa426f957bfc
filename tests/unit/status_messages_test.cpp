#include "daemon/core/status_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

namespace qbx {
namespace {

std::vector<std::uint8_t> bytes(const auto& message) {
  return {message.begin(), message.end()};
}

TEST(LinkMessage, WithoutALinkIsTypeAndZeros) {
  std::vector<std::uint8_t> expected(27, 0);
  expected[0] = 9;
  EXPECT_EQ(bytes(build_link_message(LinkStatus{})), expected);
}

TEST(LinkMessage, CarriesValuesAndAnSsidCutTo19) {
  LinkStatus link;
  link.quality = 50;
  link.quality_max = 70;
  link.signal = -60;
  link.frequency = 0x12345745;  // only the low 16 bits travel
  link.has_ssid = true;
  copy_text(link.ssid, "abcdefghijklmnopqrstuvwxyz");

  const auto message = build_link_message(link);
  const std::vector<std::uint8_t> head(message.begin(), message.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{9, 50, 70, 0xC4, 0x45, 0x57}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&message[6])), "abcdefghijklmnopqrs");
  EXPECT_EQ(message[25], 0);
  EXPECT_EQ(message[26], 0);
}

TEST(BoxStateMessage, SetsEachFlagFromItsField) {
  struct Case {
    const char* name;
    void (*set)(ConfigRecord&, HudRecord&);
    int byte;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"nothing", [](ConfigRecord&, HudRecord&) {}, 1, 0x01},
      {"access point", [](ConfigRecord& c, HudRecord&) { c.access_point_running = true; }, 1, 0x03},
      {"hdmi", [](ConfigRecord& c, HudRecord&) { c.hdmi_enabled = true; }, 1, 0x05},
      {"internet", [](ConfigRecord& c, HudRecord&) { c.internet_reachable = true; }, 1, 0x09},
      {"camera connected", [](ConfigRecord& c, HudRecord&) { c.camera_connected = true; }, 1, 0x11},
      {"camera disabled", [](ConfigRecord& c, HudRecord&) { c.camera_disabled = true; }, 1, 0x21},
      {"restart flag bit 0 only", [](ConfigRecord&, HudRecord& h) { h.restart_flag = 2; }, 1, 0x01},
      {"restart flag", [](ConfigRecord&, HudRecord& h) { h.restart_flag = 3; }, 1, 0x41},
      {"power flag", [](ConfigRecord&, HudRecord& h) { h.power_flag = 1; }, 1, 0x81},
      {"viewer count", [](ConfigRecord&, HudRecord& h) { h.viewer_count = 7; }, 2, 7},
      {"udp", [](ConfigRecord& c, HudRecord&) { c.udp_enabled = true; }, 3, 0x01},
      {"rtmp", [](ConfigRecord& c, HudRecord&) { c.rtmp_enabled = true; }, 3, 0x02},
      {"mpegts", [](ConfigRecord& c, HudRecord&) { c.mpegts_enabled = true; }, 3, 0x04},
      {"tcp", [](ConfigRecord& c, HudRecord&) { c.tcp_enabled = true; }, 3, 0x08},
      {"rtsp", [](ConfigRecord& c, HudRecord&) { c.rtsp_enabled = true; }, 3, 0x10},
      {"focus assistant", [](ConfigRecord& c, HudRecord&) { c.focus_assistant_enabled = true; }, 4, 0x01},
      {"rc input state", [](ConfigRecord&, HudRecord& h) { h.rc_input_state = 0xA5; }, 5, 0xA5},
  };
  for (const auto& c : cases) {
    ConfigRecord config{};
    HudRecord hud{};
    c.set(config, hud);
    auto expected = std::vector<std::uint8_t>{6, 0x01, 0, 0, 0, 0, 0};
    expected[static_cast<std::size_t>(c.byte)] = c.value;
    EXPECT_EQ(bytes(build_box_state_message(config, hud, false)), expected) << c.name;
  }
}

TEST(BoxStateMessage, ReportsOnboardRecordingOfThisPass) {
  ConfigRecord config{};
  HudRecord hud{};
  config.focus_assistant_enabled = true;
  EXPECT_EQ(build_box_state_message(config, hud, true)[4], 0x03);
}

TEST(VersionMessage, IsAlwaysTheSameSevenBytes) {
  EXPECT_EQ(bytes(build_version_message()), (std::vector<std::uint8_t>{11, 0, 21, 12, 0, 0, 0}));
}

TEST(MediaFileMessage, CarriesTheNameCutTo38) {
  struct Case {
    std::string name;
    std::size_t length;
  };
  const Case cases[] = {
      {"", 2},
      {"100MEDIA/DJI_0001.MOV", 23},
      {std::string(38, 'a'), 40},
      {std::string(39, 'b'), 40},
  };
  for (const auto& c : cases) {
    HudRecord hud{};
    copy_text(hud.last_media_file, c.name);
    const auto message = build_media_file_message(hud);
    ASSERT_EQ(message.length, c.length) << c.name;
    EXPECT_EQ(message.bytes[0], 18);
    EXPECT_EQ(message.bytes[1], c.length - 2);
    EXPECT_EQ(std::string(message.bytes.begin() + 2, message.bytes.begin() + static_cast<long>(c.length)),
              c.name.substr(0, 38));
  }
}

}  // namespace
}  // namespace qbx
