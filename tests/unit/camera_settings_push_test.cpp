// The camera's settings push: its fields, the exposure tables it is
// looked up in, the capture mode state machine, the video format change
// and status messages 2 and 3.
#include "daemon/telemetry/camera_settings_push.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/camera/exposure_tables.h"
#include "tests/unit/telemetry_fixture.h"

namespace qbx {
namespace {

using test::Bytes;
using test::PushPacket;
using test::TelemetryTest;
using namespace std::chrono_literals;

constexpr int kUnchanged = -1;

PushPacket settings_report(std::uint8_t length = 104) {
  return PushPacket(length, 0x02, 0x81);
}

TEST_F(TelemetryTest, SettingsReportFillsTheRecordAndMessages2And3) {
  camera_.aperture_index_sent = 9;
  camera_.shutter_index_sent = 9;
  link_up();
  deliver(settings_report()
              .u24(13, 0x8190)
              .u8(16, 0x21)
              .u8(17, 14)
              .u8(21, 0x22)
              .u8(23, 0x23)
              .u8(24, 3)
              .u8(25, 5)
              .u8(31, 0x31)
              .u8(34, 0x34)
              .u8(35, 0x35)
              .u16(38, 256)
              .u8(42, 0x42)
              .u8(43, 0x43)
              .u16(49, 280)
              .u24(51, 0x515253)
              .u16(54, 0x5455)
              .u8(66, 0x03)
              .u8(67, 0x67)
              .u8(68, 7)
              .u8(72, 4)
              .u8(100, 0x64)
              .sealed());

  EXPECT_DOUBLE_EQ(hud_.aperture, 2.8);
  EXPECT_EQ(camera_.aperture_index, 5);
  EXPECT_EQ(camera_.aperture_index_sent, 5);
  EXPECT_EQ(hud_.shutter_code, 0x8190u);
  EXPECT_EQ(camera_.shutter_index, 43) << "1/400";
  EXPECT_EQ(camera_.shutter_index_sent, 43);
  EXPECT_EQ(hud_.ev_compensation_x10, -7);
  EXPECT_EQ(hud_.cam_setting_16, 0x21);
  EXPECT_EQ(hud_.cam_setting_21, 0x22);
  EXPECT_EQ(hud_.cam_setting_23, 0x23);
  EXPECT_EQ(hud_.video_format_a, 3);
  EXPECT_EQ(hud_.video_format_b, 5);
  EXPECT_EQ(hud_.cam_setting_31, 0x31);
  EXPECT_EQ(hud_.cam_setting_34, 0x34);
  EXPECT_EQ(hud_.cam_setting_35, 0x35);
  EXPECT_EQ(hud_.cam_setting_38, 3);
  EXPECT_EQ(hud_.cam_setting_42, 0x42);
  EXPECT_EQ(hud_.cam_setting_43, 0x43);
  EXPECT_EQ(hud_.cam_setting_51, 0x515253u);
  EXPECT_EQ(hud_.cam_setting_54, 0x5455);
  EXPECT_EQ(hud_.cam_setting_66, 1) << "bit 0 only";
  EXPECT_EQ(hud_.cam_setting_67, 0x67);
  EXPECT_EQ(hud_.cam_setting_100, 0x64);
  EXPECT_EQ(hud_.shot_mode, 3);
  EXPECT_EQ(hud_.shot_submode, 3);
  EXPECT_EQ(camera_.shot_mode, 3);
  EXPECT_EQ(camera_.shot_submode, 3);

  const Bytes settings = {2,    0x31, 0x22, 3,    0x42, 0xF9, 0x34, 3,    5, 0x35, 0x55,
                          0x54, 0x90, 0x81, 0x00, 0x67, 0x21, 0x18, 0x01, 1, 0x43, 0x53,
                          0x52, 0x51, 0x23, 3,    3,    0,    0,    0,    0};
  EXPECT_EQ(messages(), (std::vector<Bytes>{settings, {3, 0x64, 0, 0, 0, 0, 0}}));
}

TEST_F(TelemetryTest, ApertureIndexFollowsOnlyExactTableValues) {
  struct Row {
    std::int16_t hundredths;
    int index;  // kUnchanged: stays where the row before left it
  };
  const Row rows[] = {{170, 0},          {280, 5},        {560, 11},          {710, 13},          {1600, 20},
                      {175, kUnchanged}, {0, kUnchanged}, {-280, kUnchanged}, {1700, kUnchanged}, {320, 6}};
  link_up();
  int expected = camera_.aperture_index;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hundredths);
    deliver(settings_report().u16(49, static_cast<std::uint16_t>(row.hundredths)).sealed());
    if (row.index != kUnchanged) expected = row.index;
    EXPECT_DOUBLE_EQ(hud_.aperture, row.hundredths * 0.01);
    EXPECT_EQ(camera_.aperture_index, expected);
    EXPECT_EQ(camera_.aperture_index_sent, expected);
    const auto sent = messages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0][17] | sent[0][18] << 8, static_cast<std::uint16_t>(row.hundredths)) << "as reported";
  }
}

TEST_F(TelemetryTest, ShutterIndexFollowsOnlyCodesOfTheTable) {
  struct Row {
    std::uint32_t code;
    int index;
  };
  const Row rows[] = {{0x1E, 0},    {0x020003, 11},       {0x198001, 18},  {0x438001, 19},
                      {0x9F40, 56}, {0x8001, kUnchanged}, {0, kUnchanged}, {0x05800C, 28}};
  link_up();
  int expected = camera_.shutter_index;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    deliver(settings_report().u24(13, row.code).sealed());
    if (row.index != kUnchanged) expected = row.index;
    EXPECT_EQ(hud_.shutter_code, row.code);
    EXPECT_EQ(camera_.shutter_index, expected);
    EXPECT_EQ(camera_.shutter_index_sent, expected);
  }
}

TEST_F(TelemetryTest, ExposureCompensationAndSetting38AreMappedForRecordAndMessage) {
  struct Row {
    std::uint8_t ev_code;
    std::int8_t ev_x10;
    std::uint16_t setting_38;
    std::uint16_t shown_38;
  };
  const Row rows[] = {{7, -30, 255, 2}, {8, -27, 256, 3}, {15, -3, 257, 1}, {16, 0, 254, 0},
                      {17, 3, 0, 0},    {25, 30, 258, 0}, {6, 0, 511, 0},   {26, 0, 0x0101, 1}};
  link_up();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "EV code " << int{row.ev_code} << ", bytes 38-39 " << row.setting_38);
    deliver(settings_report().u8(17, row.ev_code).u16(38, row.setting_38).sealed());
    EXPECT_EQ(hud_.ev_compensation_x10, row.ev_x10);
    EXPECT_EQ(hud_.cam_setting_38, row.shown_38);
    const auto sent = messages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0][3], row.shown_38);
    EXPECT_EQ(static_cast<std::int8_t>(sent[0][5]), row.ev_x10);
  }
}

TEST(ExposureTables, ShutterCodesSpellTheCameraShutterTimes) {
  // The camera's own names of its times: seconds, then the x of 1/x.
  const std::vector<std::string> times = {
      "30s",  "25s",  "20s",  "15s",  "10s",  "9s",   "8s",   "7s",   "6s",  "5s",  "4s",  "3.2s",
      "3s",   "2.5s", "2s",   "1.6s", "1.3s", "1s",   "1.25", "1.67", "2",   "2.5", "3",   "4",
      "5",    "6.25", "8",    "10",   "12.5", "15",   "20",   "25",   "30",  "40",  "50",  "60",
      "80",   "100",  "120",  "160",  "200",  "240",  "320",  "400",  "500", "640", "800", "1000",
      "1250", "1600", "2000", "2500", "3200", "4000", "5000", "6400", "8000"};
  ASSERT_EQ(kShutterCodes.size(), times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::uint32_t code = kShutterCodes[i];
    std::string spelled = std::to_string(code & 0x7FFF);
    if ((code >> 16) != 0) spelled += "." + std::to_string(code >> 16);
    if ((code & 0x8000) == 0) spelled += "s";
    EXPECT_EQ(spelled, times[i]) << "index " << i;
  }
}

TEST(CaptureModeMachine, FollowsTheModeCodeAndKeepsWhatItDoesNotSpeakOf) {
  struct Row {
    const char* name;
    std::uint8_t code;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    CaptureMode expected;
  };
  const CaptureMode before{9, 9, 7, 8};
  const Row rows[] = {
      {"1 single", 1, {}, {0, 0, 7, 8}},
      {"2", 2, {}, {0, 2, 7, 8}},
      {"3 keeps", 3, {{44, 3}}, before},
      {"4, byte 44 = 3", 4, {{44, 3}}, {1, 0, 7, 8}},
      {"4, byte 44 = 5", 4, {{44, 5}}, {1, 1, 7, 8}},
      {"4, byte 44 = 7", 4, {{44, 7}}, {1, 2, 7, 8}},
      {"4, other byte 44 keeps the submode", 4, {{44, 4}}, {1, 9, 7, 8}},
      {"5, byte 71 = 3", 5, {{71, 3}}, {1, 3, 7, 8}},
      {"5, byte 71 = 5", 5, {{71, 5}}, {1, 4, 7, 8}},
      {"5, other byte 71", 5, {{71, 4}}, {1, 9, 7, 8}},
      {"6, byte 46 = 1", 6, {{46, 1}}, {0, 1, 7, 8}},
      {"6, byte 46 = 1 but byte 45 = 1", 6, {{45, 1}, {46, 1}}, before},
      {"6, byte 46 = 255, byte 47 = 10", 6, {{46, 255}, {47, 10}}, {2, 0, 7, 8}},
      {"6, byte 46 = 255, byte 47 = 30", 6, {{46, 255}, {47, 30}}, {2, 1, 7, 8}},
      {"6, byte 46 = 255, other byte 47", 6, {{46, 255}, {47, 20}}, {2, 9, 7, 8}},
      {"6, byte 45 = 2: parameters", 6, {{45, 2}, {86, 125}, {88, 0x2C}, {89, 0x01}}, {4, 9, 12, 300}},
      {"6, nothing else", 6, {{45, 1}}, before},
      {"7, byte 72 = 1", 7, {{72, 1}}, {3, 1, 7, 8}},
      {"7, byte 72 = 3", 7, {{72, 3}}, {3, 2, 7, 8}},
      {"7, byte 72 = 4", 7, {{72, 4}}, {3, 3, 7, 8}},
      {"7, byte 72 = 5", 7, {{72, 5}}, {3, 0, 7, 8}},
      {"7, byte 72 = 7", 7, {{72, 7}}, {3, 4, 7, 8}},
      {"7, other byte 72", 7, {{72, 2}}, {3, 9, 7, 8}},
      {"0 keeps", 0, {}, before},
      {"8 keeps", 8, {{44, 3}}, before},
  };
  for (const Row& row : rows) {
    PushPacket report = settings_report();
    report.u8(68, row.code);
    for (const auto& [at, value] : row.bytes) report.u8(at, value);
    const Bytes bytes = report.sealed();
    const CaptureMode next = next_capture_mode(before, PushBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(next, row.expected) << row.name << ": got " << int{next.mode} << "/" << int{next.submode} << " "
                                  << next.param_a << " " << next.param_b;
  }
}

TEST_F(TelemetryTest, CaptureModeOfAReportReachesRecordStateAndMessage2) {
  link_up();
  deliver(settings_report().u8(68, 6).u8(45, 2).u16(86, 125).u16(88, 7).sealed());
  EXPECT_EQ(hud_.shot_mode, 4);
  EXPECT_EQ(hud_.shot_param_a, 12);
  EXPECT_EQ(hud_.shot_param_b, 7);
  EXPECT_EQ(camera_.shot_mode, 4);
  EXPECT_EQ(camera_.shot_param_a, 12);
  EXPECT_EQ(camera_.shot_param_b, 7);
  const auto sent = messages();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(Bytes(sent[0].begin() + 25, sent[0].end()), (Bytes{4, 0, 12, 0, 7, 0}));
}

// The short report ends before bytes 86-89 and 100: they read as 0, never as
// what a longer datagram left in the receive buffer.
TEST_F(TelemetryTest, TheShortSettingsReportHasNoBytesBeyondItsEnd) {
  link_up();
  deliver(settings_report(104).u8(68, 6).u8(45, 2).u16(86, 125).u16(88, 7).u8(100, 0x64).sealed());
  ASSERT_EQ(hud_.shot_param_a, 12);
  messages();
  deliver(settings_report(85).u8(68, 6).u8(45, 2).sealed());
  EXPECT_EQ(hud_.shot_mode, 4);
  EXPECT_EQ(hud_.shot_param_a, 0);
  EXPECT_EQ(hud_.shot_param_b, 0);
  EXPECT_EQ(hud_.cam_setting_100, 0);
  const auto sent = messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (Bytes{3, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TelemetryTest, AChangedVideoFormatRestartsPanelview) {
  struct Row {
    std::uint8_t format_a, format_b;
    bool restarts;
  };
  // The first report only tells the format; a format with a zero byte is
  // never compared against.
  const Row rows[] = {{3, 5, false}, {3, 6, true}, {3, 6, false}, {0, 6, true}, {3, 6, false}, {4, 6, true}};
  link_up();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << int{row.format_a} << "," << int{row.format_b});
    test::clear_stub_calls("killall");
    testing::internal::CaptureStderr();
    deliver(settings_report().u8(24, row.format_a).u8(25, row.format_b).sealed());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.restarts ? "video format changed\n" : "");
    if (row.restarts) {
      const std::vector<test::StubCall> kill = {{"killall", "-q", "panelview"}};
      EXPECT_TRUE(test::wait_until([&] { return test::stub_calls("killall") == kill; }, 2000ms));
    } else {
      EXPECT_EQ(test::stub_calls("killall"), std::vector<test::StubCall>{});
    }
  }
}

}  // namespace
}  // namespace qbx
