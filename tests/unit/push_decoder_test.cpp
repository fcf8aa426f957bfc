// Each kind of camera push through the real packet link socket: what it
// writes into the HUD record and the camera state, the status messages the
// viewer gets, and the packets the box sends back in reaction.
#include "daemon/telemetry/push_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/unit/telemetry_fixture.h"

namespace qbx {
namespace {

using test::Bytes;
using test::PushPacket;
using test::TelemetryTest;

// A status message of three 16-bit values.
Bytes words(std::uint8_t type, int first, int second, int third) {
  Bytes message{type};
  for (const int value : {first, second, third}) {
    message.push_back(static_cast<std::uint8_t>(value & 0xFF));
    message.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  return message;
}

// What a packet that the box sent is, apart from its sequence number and CRC.
struct Sent {
  std::uint8_t sender;
  std::uint8_t receiver;
  std::uint8_t set;
  std::uint8_t id;
  Bytes payload;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  out << std::hex << int{sent.sender} << "->" << int{sent.receiver} << " set " << int{sent.set} << " id "
      << int{sent.id} << " payload";
  for (const auto byte : sent.payload) out << ' ' << int{byte};
  return out << std::dec;
}

std::vector<Sent> sent_packets(const std::vector<Bytes>& packets) {
  std::vector<Sent> sent;
  for (const Bytes& packet : packets) {
    EXPECT_GE(packet.size(), kPacketOverhead);
    if (packet.size() < kPacketOverhead) continue;
    const auto header = packet_header(static_cast<std::uint8_t>(packet.size()));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), packet.begin())) << "header of a sent packet";
    EXPECT_EQ(packet[8], 0x40) << "command type";
    EXPECT_TRUE(packet_crc_ok(packet.data(), packet.size())) << "CRC of a sent packet";
    sent.push_back({packet[4], packet[5], packet[9], packet[10],
                    Bytes(packet.begin() + kPacketHeaderSize, packet.end() - 2)});
  }
  return sent;
}

const Bytes kRelease = {0x00, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00, 0x00, 0x91};

TEST_F(TelemetryTest, GimbalAttitudeFillsTheGimbalBlockAndSendsMessages0_10And8) {
  struct Row {
    const char* name;
    std::int16_t pitch, roll, yaw;
    std::uint8_t byte_17;
    const char *pitch_text, *roll_text, *yaw_text;
    int yaw_x100, pitch_x100, roll_x100;
    std::uint8_t mode_zero;
  };
  const Row rows[] = {
      {"upwards, roll sign inverted", 347, 49, 326, 0, "45", "-6", "35", 3500, 4500, -600, 1},
      {"downwards", -431, -49, -1000, 1, "-45", "6", "-107", -10736, -4500, 600, 0},
      {"level roll shows no minus sign", 100, 0, 0, 2, "13", "0", "0", 0, 1296, 0, 0},
      {"yaw beyond what hundredths hold stops at the end", 0, 0, 32767, 0, "0", "0", "3518", 32767, 0, 0, 1},
  };
  link_up();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    deliver(PushPacket(25, 0x04, 0x05)
                .u16(11, static_cast<std::uint16_t>(row.pitch))
                .u16(13, static_cast<std::uint16_t>(row.roll))
                .u16(15, static_cast<std::uint16_t>(row.yaw))
                .u8(17, row.byte_17)
                .sealed());
    EXPECT_EQ(text_of(hud_.gimbal_pitch_text), row.pitch_text);
    EXPECT_EQ(text_of(hud_.gimbal_roll_text), row.roll_text);
    EXPECT_EQ(text_of(hud_.gimbal_yaw_text), row.yaw_text);
    EXPECT_EQ(hud_.gimbal_mode_zero, row.mode_zero);
    EXPECT_EQ(hud_.gimbal_updating, 0);
    EXPECT_EQ(messages(),
              (std::vector<Bytes>{words(0, row.yaw_x100, row.pitch_x100, row.roll_x100),
                                  words(10, row.yaw, row.pitch, row.roll), words(8, row.mode_zero, 0, 0)}));
  }
}

TEST_F(TelemetryTest, GimbalAnglesAreStoredInRadiansWithTheirSineAndCosine) {
  link_up();
  deliver(PushPacket(25, 0x04, 0x05).u16(11, 347).u16(13, 49).sealed());
  EXPECT_NEAR(hud_.gimbal_pitch_rad, std::numbers::pi / 4, 1e-12);
  EXPECT_NEAR(hud_.gimbal_pitch_sin, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(hud_.gimbal_pitch_cos, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(hud_.gimbal_roll_rad, -std::numbers::pi / 30, 1e-12);
  EXPECT_NEAR(hud_.gimbal_roll_sin, std::sin(-std::numbers::pi / 30), 1e-12);
  EXPECT_NEAR(hud_.gimbal_yaw_rad, 0.0, 1e-12);
  EXPECT_NEAR(hud_.gimbal_yaw_cos, 1.0, 1e-12);
}

TEST_F(TelemetryTest, PushesOfAKnownLengthButAnotherCommandAreIgnored) {
  struct Row {
    const char* name;
    Bytes push;
  };
  const Row rows[] = {
      {"gimbal length, camera command set", PushPacket(25, 0x02, 0x05).u16(11, 347).sealed()},
      {"power length, other command id", PushPacket(15, 0x09, 0x53).u8(11, 1).sealed()},
      {"power report with a command type", PushPacket(15, 0x09, 0x52).u8(8, 0x40).u8(11, 1).sealed()},
      {"restart trigger with a command type", PushPacket(18, 0x09, 0x53).u8(8, 0x40).u8(12, 0x84).sealed()},
  };
  link_up();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    deliver(row.push);
    EXPECT_EQ(text_of(hud_.gimbal_pitch_text), "");
    EXPECT_EQ(hud_.power_flag, 0);
    EXPECT_EQ(hud_.restart_flag, 0);
    EXPECT_EQ(messages(), std::vector<Bytes>{});
    EXPECT_EQ(packets_back(), std::vector<Bytes>{});
  }
}

TEST_F(TelemetryTest, CameraStatusReportFillsTheRecordAndMessage7WithTheLastCounter) {
  link_up();
  deliver(PushPacket(22, 0x02, 0x83).u24(14, 0x0A0B0C).sealed());
  EXPECT_EQ(hud_.cam_counter, 0x0A0B0Cu);
  EXPECT_EQ(messages(), std::vector<Bytes>{}) << "the counter report sends nothing itself";

  for (const std::uint8_t length : {std::uint8_t{49}, std::uint8_t{50}}) {
    SCOPED_TRACE(length);
    hud_.camera_status_valid = 0;
    deliver(PushPacket(length)
                .u8(11, 0x80)
                .u8(13, 0x10)
                .u8(15, 1)
                .u32(20, 0x11223344)
                .u32(24, 0x55667788)
                .u32(28, 0x99AABBCC)
                .u16(40, 0xDDEE)
                .u8(42, 0x02)
                .u8(44, 0x05)
                .sealed());
    EXPECT_EQ(hud_.camera_status_valid, 1);
    EXPECT_EQ(hud_.cam_status_11, 0x80);
    EXPECT_EQ(hud_.cam_status_13, 0x10);
    EXPECT_EQ(hud_.cam_status_42, 0x02);
    EXPECT_EQ(hud_.cam_status_44, 0x05);
    EXPECT_EQ(hud_.camera_work_mode, 1);
    EXPECT_EQ(hud_.cam_status_20, 0x11223344u);
    EXPECT_EQ(hud_.cam_status_24, 0x55667788u);
    EXPECT_EQ(hud_.cam_status_28, 0x99AABBCCu);
    EXPECT_EQ(hud_.cam_status_40, 0xDDEE);
    EXPECT_TRUE(camera_.interval_shooting_active) << "byte 13 bit 4";
    EXPECT_EQ(messages(),
              (std::vector<Bytes>{{7,    1,    0x80, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC,
                                   0xBB, 0xAA, 0x99, 0xEE, 0xDD, 0x0C, 0x0B, 0x0A, 0x00, 0x02, 0x10, 0x05}}));
  }
}

TEST_F(TelemetryTest, TheShotFlagAloneInAStatusReportStopsTheShot) {
  struct Row {
    const char* name;
    std::uint8_t byte_13, byte_11, byte_42;
    bool stops;
  };
  const Row rows[] = {
      {"shot flag alone", 0x08, 0x00, 0x00, true},
      {"with byte 11 bit 5", 0x08, 0x20, 0x00, false},
      {"with byte 42 bit 0", 0x08, 0x00, 0x01, false},
      {"byte 13 bit 4 without the shot flag", 0x10, 0x00, 0x00, false},
      {"every other bit of the three bytes set", 0xFF, 0xDF, 0xFE, true},
  };
  const std::vector<Sent> stop = {{0x09, 0x04, 0x01, 0x01, kRelease}, {0x09, 0x01, 0x01, 0x01, kRelease}};
  link_up();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    deliver(PushPacket(49).u8(13, row.byte_13).u8(11, row.byte_11).u8(42, row.byte_42).sealed());
    EXPECT_EQ(sent_packets(packets_back()), row.stops ? stop : std::vector<Sent>{});
    const auto status = messages();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0][2], row.byte_11) << "message 7 follows the stop";
  }
}

TEST_F(TelemetryTest, RestartTriggerRestartsTheCameraOnlyWhenItAsks) {
  struct Row {
    std::uint8_t byte_12;
    std::uint8_t restart_flag;
    bool restarts;
  };
  const Row rows[] = {{0x84, 1, true}, {0x81, 1, false}, {0x80, 0, false}, {0x84, 1, true}};
  const std::vector<Sent> restart = {{0x02, 0x09, 0x09, 0x51, {0x03}}};
  link_up();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.byte_12);
    deliver(PushPacket(18, 0x09, 0x53).u8(12, row.byte_12).sealed());
    EXPECT_EQ(hud_.restart_flag, row.restart_flag);
    EXPECT_EQ(sent_packets(packets_back()), row.restarts ? restart : std::vector<Sent>{});
    EXPECT_EQ(messages(), std::vector<Bytes>{});
  }
}

TEST_F(TelemetryTest, PowerStateSetsThePowerFlagOnlyForOne) {
  link_up();
  for (const auto& [byte_11, flag] : {std::pair{1, 1}, {2, 0}, {1, 1}, {0, 0}}) {
    deliver(PushPacket(15, 0x09, 0x52).u8(11, static_cast<std::uint8_t>(byte_11)).sealed());
    EXPECT_EQ(hud_.power_flag, flag) << "byte 11 = " << byte_11;
  }
}

TEST_F(TelemetryTest, AuxiliaryReportFillsTheRecordsAndMessage1) {
  link_up();
  deliver(PushPacket(52, 0x09, 0x54).u8(11, 0xF0).u16(12, 0x1234).u16(25, 0xBEEF).sealed());
  EXPECT_EQ(hud_.aux_state_11, 0xF0);
  EXPECT_EQ(hud_.aux_value_12, 0x1234);
  EXPECT_EQ(hud_.aux_value_25, 0xBEEF);
  EXPECT_EQ(config_.aux_state_copy, 0xF0);
  EXPECT_EQ(messages(), (std::vector<Bytes>{{1, 0xF0, 0x00, 0x34, 0x12, 0xEF, 0xBE}}));
}

TEST_F(TelemetryTest, LensReportFillsTheLensFieldsAndSendsMessages16_12And13) {
  struct Row {
    const char* name;
    std::uint8_t length;
    std::uint16_t scale, position;
    float factor;
    std::uint8_t byte_11;
    float focus_x, focus_y;
    std::uint8_t byte_32, byte_42, focus_mode;
    std::uint8_t percent;
    double lens_factor;
    int flags, factor_x100, focus_x_x10000, focus_y_x10000;
  };
  const Row rows[] = {
      {"autofocus, a half rounds up", 53, 200, 50, 2.125f, 0x01, 0.25f, 0.75f, 1, 0x02, 2, 25, 2.13, 2, 213,
       2500, 7500},
      {"negative half rounds away from zero, focus point truncated", 59, 3, 1, -2.125f, 0x04, 0.12345f,
       -0.00019f, 0, 0x01, 0, 33, -2.13, 1, -213, 1234, -1},
      {"whole scale", 53, 1000, 1000, 1.0f, 0x05, 1.0f, 0.0f, 7, 0x03, 1, 100, 1.0, 3, 100, 10000, 0},
      {"no focus scale", 53, 0, 5, 1.004f, 0x00, 0.5f, 0.5f, 0, 0x00, 0, 0, 1.0, 0, 100, 5000, 5000},
  };
  link_up();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hud_.focus_mode = row.focus_mode;
    deliver(PushPacket(row.length)
                .u8(11, row.byte_11)
                .u16(12, row.scale)
                .u16(14, row.position)
                .f32(16, row.factor)
                .f32(24, row.focus_x)
                .f32(28, row.focus_y)
                .u8(32, row.byte_32)
                .u8(42, row.byte_42)
                .sealed());
    EXPECT_EQ(hud_.lens_valid, 1);
    EXPECT_EQ(hud_.focus_percent, row.percent);
    EXPECT_NEAR(hud_.lens_factor, row.lens_factor, 1e-12);
    EXPECT_EQ(hud_.autofocus_active, row.byte_11 & 1);
    EXPECT_EQ(hud_.lens_flag_b, (row.byte_11 >> 2) & 1);
    EXPECT_EQ(hud_.camera_focus_x, static_cast<double>(row.focus_x));
    EXPECT_EQ(hud_.camera_focus_y, static_cast<double>(row.focus_y));
    EXPECT_EQ(hud_.lens_byte_32, row.byte_32);
    EXPECT_EQ(camera_.focus_range_max, row.scale);
    EXPECT_EQ(camera_.focus_assistant_flags, row.byte_42);
    EXPECT_EQ(messages(),
              (std::vector<Bytes>{{16, row.byte_32, row.focus_mode, 0, 0, 0, 0},
                                  words(12, row.flags, row.percent, row.factor_x100),
                                  words(13, row.focus_x_x10000, row.focus_y_x10000, row.byte_42)}));
  }
}

TEST_F(TelemetryTest, PlaybackReportSkipsByte19) {
  link_up();
  deliver(PushPacket(54)
              .u8(11, 4)
              .u16(15, 0x0102)
              .u16(17, 0x0304)
              .u8(19, 0xFF)
              .u16(20, 0x0506)
              .u16(22, 0x0708)
              .u16(24, 0x090A)
              .sealed());
  EXPECT_EQ(hud_.playback_state, 4);
  EXPECT_EQ(std::vector<std::uint16_t>(std::begin(hud_.playback_values), std::end(hud_.playback_values)),
            (std::vector<std::uint16_t>{0x0102, 0x0304, 0x0506, 0x0708, 0x090A}));
  EXPECT_EQ(messages(), std::vector<Bytes>{});
}

TEST_F(TelemetryTest, HistogramReportIsCopiedStampedAndSentAsMessage14) {
  link_up();
  PushPacket histogram(77, 0x02, 0x61);
  Bytes bins;
  for (std::uint8_t bin = 0; bin < 64; ++bin) {
    bins.push_back(static_cast<std::uint8_t>(200 - 3 * bin));
    histogram.u8(11 + bin, bins.back());
  }
  clock_.advance(123);
  deliver(histogram.sealed());
  EXPECT_EQ(Bytes(std::begin(hud_.histogram), std::end(hud_.histogram)), bins);
  EXPECT_EQ(hud_.histogram_ms, clock_.now_ms());
  Bytes message{14};
  message.insert(message.end(), bins.begin(), bins.end());
  EXPECT_EQ(messages(), std::vector<Bytes>{message});
}

}  // namespace
}  // namespace qbx
