// The camera simulator's parts: the pushes in the layouts the box's telemetry
// decoder reads, the camera's reactions to the box's commands, the reader of
// the box's stream, the push schedule, the fragmenting writer and the
// command line.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/camera_packet.h"
#include "daemon/telemetry/camera_settings_push.h"
#include "daemon/telemetry/push_bytes.h"
#include "tests/support/camera_packets.h"
#include "tests/unit/camsim_command_line.h"
#include "tools/camsim/box_packet_reader.h"
#include "tools/camsim/camera_clock.h"
#include "tools/camsim/camera_kind.h"
#include "tools/camsim/camera_model.h"
#include "tools/camsim/command_handler.h"
#include "tools/camsim/options.h"
#include "tools/camsim/push_builder.h"
#include "tools/camsim/push_schedule.h"
#include "tools/camsim/stream_writer.h"

namespace qbx::camsim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::command_packet;

Bytes camera_command(std::uint8_t id, const Bytes& payload) {
  return command_packet(0x02, 0x01, 0x02, id, payload);
}
Bytes gimbal_command(std::uint8_t id, const Bytes& payload) {
  return command_packet(0x02, 0x04, 0x04, id, payload);
}

Bytes le16(int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8)};
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A button report to the handle: button bytes 0 and 4, then 91 and the check.
Bytes button_report(std::uint8_t byte0, std::uint8_t byte4) {
  Bytes payload = {byte0, 0, 0, 0, byte4, 0x91, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 9; ++i) payload[9] ^= payload[i];
  return command_packet(0x02, 0x09, 0x01, 0x01, payload);
}

const Bytes kRelease = button_report(0, 0);
const Bytes kVideoMode = command_packet(0x09, 0x01, 0x02, 0x10, {1});
const Bytes kPhotoMode = command_packet(0x09, 0x01, 0x02, 0x10, {0});
const Bytes kRecordStart = button_report(0x0C, 0);
const Bytes kRecordStop = button_report(0x04, 0);
const Bytes kShutter = button_report(0x30, 0);
const Bytes kIntervalStop = button_report(0x10, 0);

Bytes scene_command(const Bytes& payload) {
  return command_packet(0x02, 0x01, 0x00, 0x05, payload);
}

Bytes float_bytes(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

void command_camera(CameraModel& camera, const Bytes& bytes) {
  apply_command(PacketView(std::span<const std::uint8_t>(bytes)), camera);
}

std::uint32_t field(const Push& push, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<std::uint32_t>(push.bytes[offset + i]) << (8 * i);
  return value;
}

std::int16_t signed_field(const Push& push, std::size_t offset) {
  return static_cast<std::int16_t>(field(push, offset, 2));
}

// The box's conversions of the gimbal attitude report to degrees.
struct DecodedAttitude {
  double yaw;
  double pitch;
  double roll;
};

DecodedAttitude decode_attitude(const Push& push) {
  const int pitch = signed_field(push, 11);
  const int roll = signed_field(push, 13);
  const int yaw = signed_field(push, 15);
  return {yaw * 0.10736196319018405, pitch * (pitch >= 0 ? 0.12968299711815562 : 0.10440835266821347),
          -(roll * 0.12244897959183675)};
}

// One quantisation step of the report, and a little.
constexpr double kDegreeTolerance = 0.15;

TEST(CamsimPushes, EveryKindHasTheLengthHeaderAndCrcTheDecoderExpects) {
  struct Case {
    PushKind kind;
    std::uint8_t length;
    int command_set;  // -1: the decoder does not look at it
    int command_id;
  };
  const Case cases[] = {
      {PushKind::GimbalAttitude, 25, 0x04, 0x05},
      {PushKind::CameraStatus, 49, -1, -1},
      {PushKind::Lens, 53, -1, -1},
      {PushKind::Settings, 104, -1, -1},
      {PushKind::Power, 15, 0x09, 0x52},
      {PushKind::Counter, 22, -1, -1},
      {PushKind::Auxiliary, 52, -1, -1},
      {PushKind::RestartTrigger, 18, -1, -1},
      {PushKind::Histogram, 77, -1, -1},
      {PushKind::Playback, 54, -1, -1},
  };
  const CameraModel camera(0);
  PushBuilder builder;
  for (const Case& c : cases) {
    const Push push = builder.build(c.kind, camera);
    const auto header = packet_header(c.length);
    SCOPED_TRACE(push_name(c.kind));
    ASSERT_EQ(push.length, c.length);
    EXPECT_EQ(Bytes(push.bytes.begin(), push.bytes.begin() + 4), Bytes(header.begin(), header.end()));
    EXPECT_TRUE(packet_crc_ok(push.bytes.data(), push.length));
    EXPECT_EQ(push.bytes[5], 0x02) << "to the box";
    if (c.command_set >= 0) {
      EXPECT_EQ(push.bytes[9], c.command_set);
      EXPECT_EQ(push.bytes[10], c.command_id);
    }
  }
}

TEST(CamsimPushes, PowerAndRestartReportsCarryTypeZeroAndNoRestartIsWanted) {
  const CameraModel camera(0);
  PushBuilder builder;
  const Push power = builder.build(PushKind::Power, camera);
  const Push restart = builder.build(PushKind::RestartTrigger, camera);
  EXPECT_EQ(power.bytes[8], 0);
  EXPECT_EQ(restart.bytes[8], 0);
  EXPECT_EQ(restart.bytes[12], 0x80) << "0x84 would make the box restart the camera";
  EXPECT_EQ(power.bytes[11], 1) << "awake";
}

TEST(CamsimPushes, EachKindCountsItsOwnSequence) {
  const CameraModel camera(0);
  PushBuilder builder;
  for (int i = 0; i < 3; ++i) builder.build(PushKind::GimbalAttitude, camera);
  const Push gimbal = builder.build(PushKind::GimbalAttitude, camera);
  const Push lens = builder.build(PushKind::Lens, camera);
  EXPECT_EQ(field(gimbal, 6, 2), 3u);
  EXPECT_EQ(field(lens, 6, 2), 0u);
}

// Commands of the box, and the push field (offset as the decoder reads it)
// where their effect shows.
TEST(CamsimCommands, ShowInTheFieldsTheDecoderReads) {
  struct Case {
    const char* name;
    std::vector<Bytes> commands;
    PushKind kind;
    std::size_t offset;
    std::size_t width;
    std::uint32_t expected;
  };
  const std::uint32_t quarter = std::bit_cast<std::uint32_t>(0.25f);
  const std::uint32_t one_and_a_half = std::bit_cast<std::uint32_t>(1.5f);
  const Case cases[] = {
      {"video mode: work mode byte 15", {kVideoMode}, PushKind::CameraStatus, 15, 1, 1},
      {"back to photo", {kVideoMode, kPhotoMode}, PushKind::CameraStatus, 15, 1, 0},
      {"mode with no payload is ignored",
       {command_packet(0x09, 0x01, 0x02, 0x10, {})},
       PushKind::CameraStatus,
       15,
       1,
       0},
      {"unknown mode is ignored",
       {command_packet(0x09, 0x01, 0x02, 0x10, {7})},
       PushKind::CameraStatus,
       15,
       1,
       0},
      {"record start: byte 11 bits 7-6 are 10",
       {kVideoMode, kRecordStart, kRecordStart, kRelease, kRelease},
       PushKind::CameraStatus,
       11,
       1,
       0x80},
      {"record start in photo mode does nothing", {kRecordStart, kRelease}, PushKind::CameraStatus, 11, 1, 0},
      {"record stop",
       {kVideoMode, kRecordStart, kRelease, kRecordStop, kRecordStop, kRelease},
       PushKind::CameraStatus,
       11,
       1,
       0},
      {"leaving video mode stops recording",
       {kVideoMode, kRecordStart, kRelease, kPhotoMode},
       PushKind::CameraStatus,
       11,
       1,
       0},
      {"a recording is a file: counter bytes 14-16",
       {kVideoMode, kRecordStart, kRelease, kRecordStop, kRelease},
       PushKind::Counter,
       14,
       3,
       1},
      {"a press repeated before its release takes one photo",
       {kShutter, kShutter, kRelease, kRelease},
       PushKind::Counter,
       14,
       3,
       1},
      {"two presses take two", {kShutter, kRelease, kShutter, kRelease}, PushKind::Counter, 14, 3, 2},
      {"formatting empties the card",
       {kShutter, kRelease, camera_command(0x72, {})},
       PushKind::Counter,
       14,
       3,
       0},
      {"shutter 1/1000: bytes 13-15",
       {camera_command(0x28, {0x01, 0xE8, 0x83, 0x00})},
       PushKind::Settings,
       13,
       3,
       0x83E8},
      {"shutter 3.2 s",
       {camera_command(0x28, {0x01, 0x03, 0x00, 0x02})},
       PushKind::Settings,
       13,
       3,
       0x020003},
      {"an unknown shutter code keeps the last",
       {camera_command(0x28, {0x01, 0xE8, 0x83, 0x00}), camera_command(0x28, {0x01, 0x00, 0x00, 0x00})},
       PushKind::Settings,
       13,
       3,
       0x83E8},
      {"ISO 400: byte 16", {camera_command(0x2A, {0x05})}, PushKind::Settings, 16, 1, 5},
      {"EV -2.3: byte 17", {camera_command(0x2E, {0x09})}, PushKind::Settings, 17, 1, 9},
      {"EV beyond +-3 keeps the last",
       {camera_command(0x2E, {0x09}), camera_command(0x2E, {0x30})},
       PushKind::Settings,
       17,
       1,
       9},
      {"manual exposure: byte 21", {camera_command(0x1E, {0x04, 0x00})}, PushKind::Settings, 21, 1, 4},
      {"RAW photos: byte 23", {camera_command(0x16, {0x00})}, PushKind::Settings, 23, 1, 0},
      {"3840x2160@24: bytes 24, 25",
       {camera_command(0x18, {0x10, 0x01, 0, 0, 0})},
       PushKind::Settings,
       24,
       2,
       0x0110},
      {"unknown resolution keeps the last",
       {camera_command(0x18, {0x10, 0x01, 0, 0, 0}), camera_command(0x18, {0, 0})},
       PushKind::Settings,
       24,
       2,
       0x0110},
      {"resolution by the second packet",
       {camera_command(0xAF, {0x04, 0x06})},
       PushKind::Settings,
       24,
       2,
       0x0604},
      {"anti-flicker 60 Hz: byte 43", {camera_command(0x46, {0x02})}, PushKind::Settings, 43, 1, 2},
      {"aperture 2.8: bytes 49-50", {camera_command(0x26, le16(280))}, PushKind::Settings, 49, 2, 280},
      {"aperture 4.49 snaps to f/4.5", {camera_command(0x26, le16(449))}, PushKind::Settings, 49, 2, 450},
      {"exposure lock: byte 66 bit 0", {camera_command(0x68, {0x01})}, PushKind::Settings, 66, 1, 1},
      {"manual focus: lens byte 11 bit 0 clear", {camera_command(0x24, {0x00})}, PushKind::Lens, 11, 1, 0},
      {"manual focus position: lens bytes 14-15",
       {camera_command(0x24, {0x00}), camera_command(0x95, le16(333))},
       PushKind::Lens,
       14,
       2,
       333},
      {"focus beyond the range stops at its end",
       {camera_command(0x24, {0x00}), camera_command(0x95, le16(5000))},
       PushKind::Lens,
       14,
       2,
       CameraModel::kFocusRange},
      {"AF unlimited: lens byte 32",
       {camera_command(0x24, {0x01}), camera_command(0xFA, {0x01})},
       PushKind::Lens,
       32,
       1,
       1},
      {"focus point x: lens bytes 24-27",
       {camera_command(0x30, joined({float_bytes(0.25f), float_bytes(0.75f)}))},
       PushKind::Lens,
       24,
       4,
       quarter},
      {"a focus point off the picture is ignored",
       {camera_command(0x30, joined({float_bytes(0.25f), float_bytes(0.75f)})),
        camera_command(0x30, joined({float_bytes(NAN), float_bytes(2.0f)}))},
       PushKind::Lens,
       24,
       4,
       quarter},
      {"focus assistants: lens byte 42", {camera_command(0x9A, {0x03})}, PushKind::Lens, 42, 1, 3},
      {"digital zoom 150: lens float at 16",
       {camera_command(0x34, {0x09, 0, 0, 150, 0})},
       PushKind::Lens,
       16,
       4,
       one_and_a_half},
      {"date and time: status bytes 28-31",
       {camera_command(0x54, joined({le16(2024), {5, 6, 7, 8, 9}}))},
       PushKind::CameraStatus,
       28,
       4,
       1714979289},
      {"a date that does not exist keeps the clock",
       {camera_command(0x54, joined({le16(2024), {5, 6, 7, 8, 9}})),
        camera_command(0x54, joined({le16(2023), {2, 29, 7, 8, 9}}))},
       PushKind::CameraStatus,
       28,
       4,
       1714979289},
      {"sleep: power byte 11", {command_packet(0x02, 0x09, 0x09, 0x51, {0x01})}, PushKind::Power, 11, 1, 0},
      {"wake up",
       {command_packet(0x02, 0x09, 0x09, 0x51, {0x01}), command_packet(0x02, 0x09, 0x09, 0x51, {0x02})},
       PushKind::Power,
       11,
       1,
       1},
      {"restart brings back the factory settings",
       {camera_command(0x2A, {0x05}), command_packet(0x02, 0x09, 0x09, 0x51, {0x03})},
       PushKind::Settings,
       16,
       1,
       0},
      {"reset brings back the factory settings",
       {camera_command(0x2A, {0x05}), camera_command(0x78, {0x00})},
       PushKind::Settings,
       16,
       1,
       0},
      {"colour vivid: settings byte 34", {camera_command(0x42, {0x05})}, PushKind::Settings, 34, 1, 0x05},
      {"an unknown colour keeps the last",
       {camera_command(0x42, {0x17}), camera_command(0x42, {0x99})},
       PushKind::Settings,
       34,
       1,
       0x17},
      {"scene scenery: settings bytes 51-53",
       {scene_command({0x03, 0x3A, 0x01, 0x01, 0x3C, 0x01, 0x00, 0x38, 0x01, 0x01})},
       PushKind::Settings,
       51,
       3,
       0x010001},
      {"scene soft",
       {scene_command({0x03, 0x3A, 0x01, 0x00, 0x3C, 0x01, 0x00, 0x38, 0x01, 0xFF})},
       PushKind::Settings,
       51,
       3,
       0xFF0000},
      {"a scene parameter cut short is not taken",
       {scene_command({0x03, 0x3A, 0x01, 0x01, 0x3C, 0x02, 0x00})},
       PushKind::Settings,
       51,
       3,
       0x000001},
      {"white balance custom 5600 K: settings bytes 31 and 42",
       {camera_command(0x2C, {0x06, 0x38})},
       PushKind::Settings,
       31,
       1,
       0x06},
      {"white balance level", {camera_command(0x2C, {0x06, 0x38})}, PushKind::Settings, 42, 1, 0x38},
      {"a custom white balance below 2000 K is refused",
       {camera_command(0x2C, {0x01, 0x30}), camera_command(0x2C, {0x06, 0x13})},
       PushKind::Settings,
       42,
       1,
       0x30},
      {"video standard NTSC: settings byte 67", {camera_command(0x66, {0x01})}, PushKind::Settings, 67, 1, 1},
      {"aspect ratio 4:3: settings bytes 54-55",
       {camera_command(0x12, {0x00, 0x00})},
       PushKind::Settings,
       54,
       2,
       0},
      {"aspect ratio 16:9",
       {camera_command(0x12, {0x00, 0x00}), camera_command(0x12, {0x00, 0x01})},
       PushKind::Settings,
       54,
       2,
       1},
      {"interval shooting: status byte 13 bit 4",
       {camera_command(0x6A, {0x06, 0xFF, 0x00, 0xFF, 0x0A, 0x00}), kShutter, kRelease},
       PushKind::CameraStatus,
       13,
       1,
       0x10},
      {"interval shooting stopped by the shutter",
       {camera_command(0x6A, {0x06, 0xFF, 0x00, 0xFF, 0x0A, 0x00}), kShutter, kRelease, kIntervalStop,
        kRelease},
       PushKind::CameraStatus,
       13,
       1,
       0},
      {"orientation lock: gimbal byte 17", {button_report(0, 0x02)}, PushKind::GimbalAttitude, 17, 1, 1},
      {"orientation unlock",
       {button_report(0, 0x02), kRelease,
        command_packet(0x02, 0x09, 0x01, 0x01, {0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0})},
       PushKind::GimbalAttitude,
       17,
       1,
       0},
  };
  for (const Case& c : cases) {
    CameraModel camera(0);
    for (const Bytes& command : c.commands) command_camera(camera, command);
    PushBuilder builder;
    const Push push = builder.build(c.kind, camera);
    EXPECT_EQ(field(push, c.offset, c.width), c.expected) << c.name;
  }
}

TEST(CamsimCommands, AnUnknownCommandIsNotActedOn) {
  CameraModel camera(0);
  EXPECT_FALSE(
      apply_command(PacketView(std::span<const std::uint8_t>(camera_command(0xEE, {1, 2, 3}))), camera));
  EXPECT_TRUE(apply_command(PacketView(std::span<const std::uint8_t>(kVideoMode)), camera));
}

// Angles in tenths of a degree and speeds in hundredths of a degree per
// second, as the box sends them; attitude as the box decodes the report.
TEST(CamsimGimbal, FollowsAngleAndSpeedCommandsOverTime) {
  struct Step {
    std::int64_t at_ms;
    Bytes command;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int64_t report_at_ms;
    double yaw;
    double pitch;
  };
  const auto angle = [](int pan, int tilt) {
    return gimbal_command(0x0A, joined({le16(pan), {0, 0}, le16(tilt), {0x64, 0x00, 0xE0, 0x04}}));
  };
  const auto speed = [](int pan, int tilt) {
    return gimbal_command(0x0C, joined({le16(pan), {0, 0}, le16(tilt), {0x90}}));
  };
  const Case cases[] = {
      {"angle", {{0, angle(300, -200)}}, 100, 30.0, -20.0},
      {"angle up", {{0, angle(-450, 347)}}, 100, -45.0, 34.7},
      {"repeated speed moves on", {{0, speed(1000, 0)}, {400, speed(1000, 0)}}, 800, 8.0, 0.0},
      {"speed stops by itself when no longer repeated", {{0, speed(1000, 500)}}, 3000, 5.0, 2.5},
      {"stop packet stops at once", {{0, speed(1000, 0)}, {200, speed(0, 0)}}, 1000, 2.0, 0.0},
      {"angle ends a move", {{0, speed(1000, 0)}, {200, angle(100, 0)}}, 1000, 10.0, 0.0},
      {"pitch stops at its limit",
       {{0, angle(0, -1150)}, {0, speed(0, -4000)}},
       400,
       0.0,
       GimbalModel::kMinPitch},
      {"yaw turns round through 180", {{0, angle(1700, 0)}, {0, speed(4000, 0)}}, 400, -174.0, 0.0},
      {"recentre button", {{0, angle(300, -200)}, {10, button_report(0, 0x01)}}, 100, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    CameraModel camera(0);
    for (const Step& step : c.steps) {
      camera.advance(step.at_ms);
      command_camera(camera, step.command);
    }
    camera.advance(c.report_at_ms);
    PushBuilder builder;
    const DecodedAttitude attitude = decode_attitude(builder.build(PushKind::GimbalAttitude, camera));
    EXPECT_NEAR(attitude.yaw, c.yaw, kDegreeTolerance) << c.name;
    EXPECT_NEAR(attitude.pitch, c.pitch, kDegreeTolerance) << c.name;
  }
}

TEST(CamsimGimbal, HorizonStepsRollAndZeroLevelsIt) {
  CameraModel camera(0);
  PushBuilder builder;
  const auto roll = [&] { return decode_attitude(builder.build(PushKind::GimbalAttitude, camera)).roll; };
  for (int i = 0; i < 3; ++i) command_camera(camera, gimbal_command(0x07, {0x03}));
  EXPECT_NEAR(roll(), 0.9, kDegreeTolerance);
  command_camera(camera, gimbal_command(0x07, {0xFD}));
  EXPECT_NEAR(roll(), 0.6, kDegreeTolerance);
  command_camera(camera, gimbal_command(0x07, {0x00}));
  EXPECT_NEAR(roll(), 0.0, kDegreeTolerance);
}

TEST(CamsimCamera, ClockAndRecordingTimeRunOn) {
  CameraModel camera(1000);
  command_camera(camera, camera_command(0x54, joined({le16(2024), {5, 6, 7, 8, 9}})));
  command_camera(camera, kVideoMode);
  command_camera(camera, kRecordStart);
  camera.advance(4500);
  PushBuilder builder;
  const Push status = builder.build(PushKind::CameraStatus, camera);
  EXPECT_EQ(field(status, 28, 4), 1714979289u + 3);
  EXPECT_EQ(field(status, 20, 4), 3u) << "recording seconds";
}

TEST(CamsimCamera, OpticalZoomMovesWhileHeldAndStopsAtItsEnds) {
  CameraModel camera(0);
  const auto zoom = [&](std::uint8_t first, std::uint8_t direction) {
    command_camera(camera, camera_command(0xB8, {first, 0x48, direction, 0x00}));
  };
  zoom(0x01, 0x01);
  camera.advance(1000);
  EXPECT_FLOAT_EQ(camera.lens_factor(), 1.5f);
  zoom(0x00, 0x00);
  camera.advance(2000);
  EXPECT_FLOAT_EQ(camera.lens_factor(), 1.5f);
  zoom(0x01, 0x01);
  camera.advance(60000);
  EXPECT_FLOAT_EQ(camera.lens_factor(), static_cast<float>(CameraModel::kMaxOpticalZoom));
  zoom(0x01, 0x00);
  camera.advance(120000);
  EXPECT_FLOAT_EQ(camera.lens_factor(), 1.0f);
}

// The shot type packets the box sends, and the capture mode the box's own
// decoder then reads from the camera's settings report.
TEST(CamsimShotTypes, ShowAsTheCaptureModeTheBoxDecodes) {
  struct Case {
    const char* name;
    std::vector<Bytes> commands;
    CaptureMode expected;
  };
  const Bytes panorama = camera_command(0x6A, {0x07, 0xFF, 0x00, 0xFF, 0x0A, 0x00});
  const Case cases[] = {
      {"single shot", {camera_command(0x6A, {0x01, 0x01, 0x00, 0x01, 0x00, 0x00})}, {0, 0, 0, 0}},
      {"single 10s", {camera_command(0x6A, {0x06, 0x01, 0x00, 0x01, 0x0A, 0x00})}, {0, 1, 0, 0}},
      {"single hdr", {camera_command(0x6A, {0x02, 0x01, 0x00, 0x01, 0x00, 0x00})}, {0, 2, 0, 0}},
      {"multiple 3shots", {camera_command(0x6A, {0x04, 0x03, 0x00, 0x03, 0x01, 0x00})}, {1, 0, 0, 0}},
      {"multiple 5shots", {camera_command(0x6A, {0x04, 0x05, 0x00, 0x05, 0x01, 0x00})}, {1, 1, 0, 0}},
      {"multiple 7shots", {camera_command(0x6A, {0x04, 0x07, 0x00, 0x07, 0x01, 0x00})}, {1, 2, 0, 0}},
      {"multiple aeb3", {camera_command(0x6A, {0x05, 0x03, 0x00, 0x03, 0x01, 0x00})}, {1, 3, 0, 0}},
      {"multiple aeb5", {camera_command(0x6A, {0x05, 0x05, 0x00, 0x05, 0x01, 0x00})}, {1, 4, 0, 0}},
      {"interval 10s", {camera_command(0x6A, {0x06, 0xFF, 0x00, 0xFF, 0x0A, 0x00})}, {2, 0, 0, 0}},
      {"interval 30s", {camera_command(0x6A, {0x06, 0xFF, 0x00, 0xFF, 0x1E, 0x00})}, {2, 1, 0, 0}},
      {"pano 180", {panorama, camera_command(0x6E, {0x05})}, {3, 0, 0, 0}},
      {"pano 360", {panorama, camera_command(0x6E, {0x01})}, {3, 1, 0, 0}},
      {"pano 180self", {panorama, camera_command(0x6E, {0x03})}, {3, 2, 0, 0}},
      {"pano manual", {panorama, camera_command(0x6E, {0x04})}, {3, 3, 0, 0}},
      {"pano grid", {panorama, camera_command(0x6E, {0x07})}, {3, 4, 0, 0}},
      {"timelapse every 2 s for 60 s",
       {camera_command(0x6A, {0x06, 0xFF, 0x02, 0xFF, 0x32, 0x00}),
        camera_command(0x6C, {0x01, 0x04, 0x00, 0x14, 0x00, 0x3C, 0x00, 0x00, 0x00, 0xF9, 0xFF, 0, 0, 0, 0})},
       {4, 0, 2, 60}},
      {"a burst of 4 is not offered",
       {camera_command(0x6A, {0x04, 0x04, 0x00, 0x04, 0x01, 0x00})},
       {0, 0, 0, 0}},
      {"an unknown kind of shot is ignored",
       {camera_command(0x6A, {0x04, 0x05, 0x00, 0x05, 0x01, 0x00}),
        camera_command(0x6A, {0x09, 0, 0, 0, 0, 0})},
       {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    CameraModel camera(0);
    for (const Bytes& command : c.commands) command_camera(camera, command);
    PushBuilder builder;
    const Push report = builder.build(PushKind::Settings, camera);
    const CaptureMode decoded = next_capture_mode({}, PushBytes(report.bytes.data(), report.length));
    EXPECT_EQ(decoded, c.expected) << c.name << ": mode " << int{decoded.mode} << " submode "
                                   << int{decoded.submode} << " timelapse " << decoded.param_a << ", "
                                   << decoded.param_b;
  }
}

std::vector<MediaEvent> written(std::initializer_list<const char*> names) {
  std::vector<MediaEvent> events;
  for (const char* name : names) events.push_back({MediaEvent::Kind::Written, name});
  return events;
}

// Each shot and recording writes its files when it ends, numbered in order.
TEST(CamsimMedia, ShotsAndRecordingsWriteNamedFilesWhenTheyEnd) {
  struct Step {
    std::int64_t at_ms;
    Bytes command;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int64_t until_ms;
    std::vector<MediaEvent> expected;
  };
  const auto shot_type = [](Bytes payload) { return camera_command(0x6A, payload); };
  const Bytes interval_10s = shot_type({0x06, 0xFF, 0x00, 0xFF, 0x0A, 0x00});
  const Bytes timelapse = shot_type({0x06, 0xFF, 0x02, 0xFF, 0x32, 0x00});
  const Bytes every_second_for_a_minute =
      camera_command(0x6C, {0x01, 0x04, 0x00, 0x0A, 0x00, 0x3C, 0x00, 0x00, 0x00, 0xF9, 0xFF, 0, 0, 0, 0});
  const Case cases[] = {
      {"a recording, when it stops",
       {{0, kVideoMode}, {0, kRecordStart}, {0, kRelease}, {4000, kRecordStop}, {4000, kRelease}},
       5000,
       written({"100MEDIA/DJI_0001.MOV"})},
      {"a recording that runs on is no file yet",
       {{0, kVideoMode}, {0, kRecordStart}, {0, kRelease}},
       5000,
       {}},
      {"a JPG photo", {{0, kShutter}, {0, kRelease}}, 100, written({"100MEDIA/DJI_0001.JPG"})},
      {"a RAW photo",
       {{0, camera_command(0x16, {0x00})}, {0, kShutter}, {0, kRelease}},
       100,
       written({"100MEDIA/DJI_0001.DNG"})},
      {"JPG and RAW under one number, then the next photo",
       {{0, camera_command(0x16, {0x02})}, {0, kShutter}, {0, kRelease}, {10, kShutter}, {10, kRelease}},
       100,
       written({"100MEDIA/DJI_0001.JPG", "100MEDIA/DJI_0001.DNG", "100MEDIA/DJI_0002.JPG",
                "100MEDIA/DJI_0002.DNG"})},
      {"a burst of three",
       {{0, shot_type({0x04, 0x03, 0x00, 0x03, 0x01, 0x00})}, {0, kShutter}, {0, kRelease}},
       100,
       written({"100MEDIA/DJI_0001.JPG", "100MEDIA/DJI_0002.JPG", "100MEDIA/DJI_0003.JPG"})},
      {"the self-timer waits its 10 s",
       {{0, shot_type({0x06, 0x01, 0x00, 0x01, 0x0A, 0x00})}, {0, kShutter}, {0, kRelease}},
       9999,
       {}},
      {"the self-timer's photo",
       {{0, shot_type({0x06, 0x01, 0x00, 0x01, 0x0A, 0x00})}, {0, kShutter}, {0, kRelease}},
       10000,
       written({"100MEDIA/DJI_0001.JPG"})},
      {"interval shooting every 10 s until stopped",
       {{0, interval_10s}, {0, kShutter}, {0, kRelease}, {25000, kIntervalStop}, {25000, kRelease}},
       60000,
       written({"100MEDIA/DJI_0001.JPG", "100MEDIA/DJI_0002.JPG", "100MEDIA/DJI_0003.JPG"})},
      {"a timelapse, when its minute is over",
       {{0, timelapse}, {0, every_second_for_a_minute}, {0, kShutter}, {0, kRelease}},
       60000,
       written({"100MEDIA/DJI_0001.MOV"})},
      {"a timelapse stopped early keeps what it took",
       {{0, timelapse}, {0, every_second_for_a_minute}, {0, kShutter}, {0, kRelease}, {9000, kIntervalStop}},
       60000,
       written({"100MEDIA/DJI_0001.MOV"})},
      {"formatting deletes every file",
       {{0, kShutter}, {0, kRelease}, {10, camera_command(0x72, {})}},
       100,
       {{MediaEvent::Kind::Written, "100MEDIA/DJI_0001.JPG"},
        {MediaEvent::Kind::Deleted, "100MEDIA/DJI_0001.JPG"}}},
  };
  for (const Case& c : cases) {
    CameraModel camera(0);
    for (const Step& step : c.steps) {
      camera.advance(step.at_ms);
      command_camera(camera, step.command);
    }
    camera.advance(c.until_ms);
    EXPECT_EQ(camera.take_media_events(), c.expected) << c.name;
  }
}

// A playback button report as the box sends it: from the handle (09), type
// 00, with the mode and dial bytes.
Bytes playback_report(std::uint8_t receiver, const std::array<std::uint8_t, 5>& buttons, std::uint8_t mode,
                      std::uint8_t dial) {
  Bytes payload = {buttons[0], buttons[1], buttons[2], buttons[3], buttons[4], 0x91, mode, dial, 0x00, 0x00};
  for (std::size_t i = 0; i < 9; ++i) payload[9] ^= payload[i];
  Bytes bytes = command_packet(0x09, receiver, 0x01, 0x01, payload);
  bytes[8] = 0x00;
  seal_packet(bytes.data(), bytes.size(), 0);
  return bytes;
}

// The playback screens through the button sequences of the box: each press
// goes to the camera (01) and the gimbal (04), then the releases.
TEST(CamsimPlayback, TheBoxsButtonSequencesDriveTheScreens) {
  struct Step {
    const char* name;
    std::array<std::uint8_t, 5> buttons;
    // The playback report after it: screen, file shown, files, files chosen.
    std::array<std::uint32_t, 4> report;
    std::uint8_t mode = 0x0D;
    std::uint8_t dial = 0x00;
    std::int64_t after_ms = 0;  // time that passes after the presses
  };
  const Step steps[] = {
      {"enter shows the newest file", {0x03, 0, 0, 0, 0}, {1, 3, 3, 0}},
      {"prev", {0, 0, 0x40, 0, 0}, {1, 2, 3, 0}},
      {"next", {0, 0, 0x20, 0, 0}, {1, 3, 3, 0}},
      {"next wraps to the first", {0, 0, 0x20, 0, 0}, {1, 1, 3, 0}},
      {"prev wraps to the last", {0, 0, 0x40, 0, 0}, {1, 3, 3, 0}},
      {"play the video", {0, 0, 0x02, 0, 0}, {5, 3, 3, 0}},
      {"the video plays to its end", {0, 0, 0, 0, 0}, {1, 3, 3, 0}, 0x0D, 0x00, 3000},
      {"select asks before deleting the file shown", {0, 0, 0x04, 0, 0}, {4, 3, 3, 0}},
      {"the held report changes nothing", {0, 0, 0, 0, 0}, {4, 3, 3, 0}, 0x0F},
      {"cancel keeps the file", {0, 0, 0x01, 0, 0}, {1, 3, 3, 0}},
      {"select asks again", {0, 0, 0x04, 0, 0}, {4, 3, 3, 0}},
      {"play confirms: the file is deleted", {0, 0, 0x02, 0, 0}, {1, 2, 2, 0}},
      {"list", {0, 0, 0, 0x08, 0}, {2, 2, 2, 0}},
      {"select in the list chooses files", {0, 0, 0x04, 0, 0}, {3, 2, 2, 0}},
      {"choose all", {0, 0, 0, 0x20, 0}, {3, 2, 2, 2}, 0x0D, 0xFD},
      {"choose none", {0, 0, 0, 0x20, 0}, {3, 2, 2, 0}, 0x0D, 0xFC},
      {"play chooses the file under the cursor", {0, 0, 0x02, 0, 0}, {3, 2, 2, 1}},
      {"select asks before deleting the chosen", {0, 0, 0x04, 0, 0}, {4, 2, 2, 1}},
      {"play deletes them and goes back to the list", {0, 0, 0x02, 0, 0}, {2, 1, 1, 0}},
      {"back", {0, 0, 0, 0x01, 0}, {1, 1, 1, 0}},
      {"exit", {0x01, 0, 0, 0, 0}, {0, 0, 1, 0}},
      {"enter again", {0x03, 0, 0, 0, 0}, {1, 1, 1, 0}},
  };
  CameraModel camera(0);
  for (const Bytes& command : {kShutter, kRelease, kShutter, kRelease, kVideoMode, kRecordStart, kRelease})
    command_camera(camera, command);
  camera.advance(3000);
  command_camera(camera, kRecordStop);
  command_camera(camera, kRelease);
  camera.take_media_events();
  PushBuilder builder;
  std::int64_t now = 3000;
  for (const Step& step : steps) {
    for (const std::uint8_t receiver : Bytes{0x01, 0x04})
      command_camera(camera, playback_report(receiver, step.buttons, step.mode, step.dial));
    for (const std::uint8_t receiver : Bytes{0x01, 0x04})
      command_camera(camera, playback_report(receiver, {}, 0x0D, 0x00));
    camera.advance(now += 100 + step.after_ms);
    const Push report = builder.build(PushKind::Playback, camera);
    const std::array<std::uint32_t, 4> fields = {field(report, 11, 1), field(report, 15, 2),
                                                 field(report, 17, 2), field(report, 20, 2)};
    EXPECT_EQ(fields, step.report) << step.name;
  }
  EXPECT_EQ(camera.take_media_events(),
            (std::vector<MediaEvent>{{MediaEvent::Kind::Deleted, "100MEDIA/DJI_0003.MOV"},
                                     {MediaEvent::Kind::Deleted, "100MEDIA/DJI_0002.JPG"}}));
  command_camera(camera, kShutter);
  EXPECT_EQ(field(builder.build(PushKind::Playback, camera), 11, 1), 0u) << "the shutter leaves playback";
}

TEST(CamsimClock, SecondsSince1970OfCivilTimes) {
  struct Case {
    CivilTime time;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{2016, 1, 1, 0, 0, 0}, 1451606400},
      {{2024, 2, 29, 23, 59, 59}, 1709251199},
      {{2023, 2, 29, 0, 0, 0}, std::nullopt},
      {{2024, 13, 1, 0, 0, 0}, std::nullopt},
      {{2024, 1, 1, 24, 0, 0}, std::nullopt},
      {{1969, 12, 31, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seconds_since_1970(c.time), c.seconds)
        << c.time.year << "-" << c.time.month << "-" << c.time.day;
  }
}

// What the reader hands on, as (good?, command id) pairs.
std::vector<std::pair<bool, int>> read_all(const Bytes& stream, std::size_t chunk) {
  BoxPacketReader reader;
  std::vector<std::pair<bool, int>> seen;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const std::size_t size = std::min(chunk, stream.size() - at);
    reader.add({stream.data() + at, size}, [&](PacketCheck check, const PacketView& packet) {
      seen.emplace_back(check == PacketCheck::Good, packet.command_id());
    });
  }
  return seen;
}

TEST(CamsimBoxReader, FindsThePacketsAmongKeepAlivesAndGarbageWhateverTheChunks) {
  Bytes damaged = camera_command(0x2A, {0x05});
  damaged[11] ^= 0x40;
  Bytes bad_header = camera_command(0x2E, {0x09});
  bad_header[3] ^= 0x01;
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::pair<bool, int>> expected;
  };
  const Case cases[] = {
      {"keep-alives between packets",
       joined({{0xFF}, kVideoMode, {0xFF, 0xFF}, camera_command(0x78, {0}), {0xFF}}),
       {{true, 0x10}, {true, 0x78}}},
      {"stray start bytes and noise in front",
       joined({{0x55, 0x00, 0x55, 0x0E, 0x13, 0x37, 0x55}, kVideoMode}),
       {{true, 0x10}}},
      {"a damaged packet is reported and skipped whole",
       joined({damaged, kVideoMode}),
       {{false, 0x2A}, {true, 0x10}}},
      {"a wrong header check is no packet", joined({bad_header, kVideoMode}), {{true, 0x10}}},
      {"a lone start byte at the end waits", joined({kVideoMode, {0x55}}), {{true, 0x10}}},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, c.stream.size()}) {
      EXPECT_EQ(read_all(c.stream, chunk), c.expected) << c.name << ", chunks of " << chunk;
    }
  }
}

// Random bytes, and packets of every command with payloads of random length
// and content: nothing breaks, and the camera stays within its limits.
TEST(CamsimBoxReader, GarbageAndMangledCommandsLeaveASaneCamera) {
  std::mt19937 random(20240506);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> payload_size(0, 12);
  const std::pair<std::uint8_t, std::uint8_t> commands[] = {
      {0x02, 0x10}, {0x02, 0x18}, {0x02, 0x28}, {0x02, 0x26}, {0x02, 0x30}, {0x02, 0x34}, {0x02, 0x54},
      {0x02, 0x95}, {0x02, 0xB8}, {0x09, 0x51}, {0x01, 0x01}, {0x04, 0x0A}, {0x04, 0x0C}, {0x04, 0x07},
      {0x02, 0x6A}, {0x02, 0x6C}, {0x02, 0x6E}, {0x00, 0x05}, {0x02, 0x2C}, {0x02, 0x42}, {0x02, 0x12}};
  Bytes stream;
  for (int round = 0; round < 300; ++round) {
    for (int i = 0; i < 20; ++i) stream.push_back(static_cast<std::uint8_t>(byte(random)));
    const auto& [set, id] = commands[static_cast<std::size_t>(round) % std::size(commands)];
    Bytes payload(payload_size(random));
    for (auto& b : payload) b = static_cast<std::uint8_t>(byte(random));
    const Bytes command = command_packet(0x02, 0x01, set, id, payload);
    stream.insert(stream.end(), command.begin(), command.end());
  }
  CameraModel camera(0);
  BoxPacketReader reader;
  std::int64_t now = 0;
  reader.add(stream, [&](PacketCheck check, const PacketView& packet) {
    camera.advance(now += 10);
    if (check == PacketCheck::Good) apply_command(packet, camera);
  });
  const Attitude& attitude = camera.gimbal().attitude();
  EXPECT_TRUE(attitude.yaw > -180.0 && attitude.yaw <= 180.0) << attitude.yaw;
  EXPECT_TRUE(attitude.pitch >= GimbalModel::kMinPitch && attitude.pitch <= GimbalModel::kMaxPitch)
      << attitude.pitch;
  EXPECT_LE(std::abs(attitude.roll), GimbalModel::kMaxRollTrim);
  EXPECT_TRUE(std::isfinite(camera.lens_factor()));
  PushBuilder builder;
  for (std::size_t kind = 0; kind < kPushKinds; ++kind) {
    const Push push = builder.build(static_cast<PushKind>(kind), camera);
    EXPECT_TRUE(packet_crc_ok(push.bytes.data(), push.length)) << push_name(static_cast<PushKind>(kind));
  }
}

std::vector<PushKind> due_between(PushSchedule& schedule, std::int64_t from_ms, std::int64_t to_ms,
                                  bool histogram_on) {
  std::vector<PushKind> due;
  for (std::int64_t now = from_ms; now <= to_ms; ++now) {
    for (const PushKind kind : schedule.take_due(now, histogram_on)) due.push_back(kind);
  }
  return due;
}

bool contains(const std::vector<PushKind>& kinds, PushKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

TEST(CamsimSchedule, EveryReportWithinItsFirstPeriodAndTheHistogramOnlyWhenOn) {
  PushSchedule schedule(0);
  const std::vector<PushKind> first = due_between(schedule, 0, 2000, false);
  for (std::size_t kind = 0; kind < kPushKinds; ++kind) {
    const auto push = static_cast<PushKind>(kind);
    EXPECT_EQ(contains(first, push), push != PushKind::Histogram) << push_name(push);
  }
  EXPECT_TRUE(contains(due_between(schedule, 2001, 3000, true), PushKind::Histogram));
}

TEST(CamsimSchedule, AfterAStallEachKindGoesOnceNotOncePerMissedTurn) {
  PushSchedule schedule(0);
  schedule.take_due(0, false);
  const std::vector<PushKind> after_stall = schedule.take_due(10000, true);
  for (std::size_t kind = 0; kind < kPushKinds; ++kind) {
    const auto push = static_cast<PushKind>(kind);
    EXPECT_EQ(std::count(after_stall.begin(), after_stall.end(), push), 1) << push_name(push);
  }
  EXPECT_GT(schedule.next_due_ms(), 10000);
}

struct CapturingSink {
  std::vector<Bytes> pieces;
  StreamWriter::Sink sink() {
    return [this](std::span<const std::uint8_t> piece) {
      pieces.emplace_back(piece.begin(), piece.end());
      return true;
    };
  }
  Bytes joined_pieces() const {
    Bytes all;
    for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
  }
};

TEST(CamsimStreamWriter, FragmentsIntoSmallPiecesTheSameWayForTheSameSeed) {
  Bytes stream(300);
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i);
  CapturingSink first;
  CapturingSink second;
  StreamWriter(first.sink(), Fragmenting{3, 42}).write(stream);
  StreamWriter(second.sink(), Fragmenting{3, 42}).write(stream);
  EXPECT_EQ(first.joined_pieces(), stream);
  for (const Bytes& piece : first.pieces) {
    EXPECT_TRUE(piece.size() >= 1 && piece.size() <= 3) << piece.size();
  }
  EXPECT_EQ(first.pieces, second.pieces);
}

TEST(CamsimStreamWriter, WholeWritesWithoutFragmentingAndALostConnectionIsReported) {
  const Bytes stream = kVideoMode;
  CapturingSink whole;
  EXPECT_TRUE(StreamWriter(whole.sink(), std::nullopt).write(stream));
  EXPECT_EQ(whole.pieces, std::vector<Bytes>{stream});
  const auto lost = [](std::span<const std::uint8_t>) { return false; };
  EXPECT_FALSE(StreamWriter(lost, std::nullopt).write(stream));
  EXPECT_FALSE(StreamWriter(lost, Fragmenting{4, 1}).write(stream));
}

TEST(CamsimOptions, AcceptsItsOptions) {
  const auto defaults = test::camsim_command_line({});
  ASSERT_TRUE(std::holds_alternative<Options>(defaults));
  const Options& plain = std::get<Options>(defaults);
  EXPECT_EQ(plain.bind_address, "192.168.1.2");
  EXPECT_EQ(plain.port, 5678);
  EXPECT_FALSE(plain.refuse || plain.verbose || plain.silent_after_ms || plain.fragmenting);
  EXPECT_FALSE(plain.media_dir || plain.ftp) << "no card folder and no FTP server unless asked";

  const auto all =
      test::camsim_command_line({"--bind", "127.0.0.1", "--port", "0", "--refuse", "--silent-after", "0",
                                 "--fragment=3", "--seed", "9", "--verbose"});
  ASSERT_TRUE(std::holds_alternative<Options>(all));
  const Options& options = std::get<Options>(all);
  EXPECT_EQ(options.bind_address, "127.0.0.1");
  EXPECT_EQ(options.port, 0);
  EXPECT_TRUE(options.refuse && options.verbose);
  EXPECT_EQ(options.silent_after_ms, 0);
  ASSERT_TRUE(options.fragmenting);
  EXPECT_EQ(options.fragmenting->max_piece, 3u);
  EXPECT_EQ(options.fragmenting->seed, 9u);

  const auto fragment = test::camsim_command_line({"--fragment"});
  ASSERT_TRUE(std::holds_alternative<Options>(fragment));
  EXPECT_EQ(std::get<Options>(fragment).fragmenting->max_piece, Fragmenting{}.max_piece);
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(test::camsim_command_line({"--port", "1", "--help"})));
}

TEST(CamsimOptions, TheCardFolderAndItsFtpServer) {
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> media_dir;
    bool ftp;
    const char* ftp_address;
  };
  const Case cases[] = {
      {{"--media", "/tmp/card"}, "/tmp/card", false, "192.168.1.3"},
      {{"--ftp"}, kDefaultMediaDir, true, "192.168.1.3"},
      {{"--ftp", "--media", "card"}, "card", true, "192.168.1.3"},
      {{"--ftp-bind", "127.0.0.1"}, kDefaultMediaDir, true, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    const auto command_line = test::camsim_command_line(c.words);
    ASSERT_TRUE(std::holds_alternative<Options>(command_line));
    const Options& options = std::get<Options>(command_line);
    EXPECT_EQ(options.media_dir, c.media_dir);
    EXPECT_EQ(options.ftp, c.ftp);
    EXPECT_EQ(options.ftp_address, c.ftp_address);
  }
}

// The camera kind on the command line, and what the camera then reports:
// byte 44 of the camera status tells the box to check the video's kind.
TEST(CamsimOptions, EachKindReportsTheCheckedCameraLineAndItsSpsHeader) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    CameraKind kind;
    std::uint8_t sps_header;
  };
  const Case cases[] = {
      {"no --kind", {}, CameraKind::kDm368, 0x67},
      {"dm368", {"--kind", "dm368"}, CameraKind::kDm368, 0x67},
      {"ambarella", {"--kind", "ambarella"}, CameraKind::kAmbarella, 0x27},
      {"the last one counts", {"--kind", "ambarella", "--kind", "dm368"}, CameraKind::kDm368, 0x67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto command_line = test::camsim_command_line(c.words);
    ASSERT_TRUE(std::holds_alternative<Options>(command_line));
    const CameraKind kind = std::get<Options>(command_line).kind;
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(sps_header_byte(kind), c.sps_header);
    const Push status = PushBuilder().build(PushKind::CameraStatus, CameraModel(0, kind));
    EXPECT_EQ(status.bytes[44], 1) << "the camera line";
    EXPECT_EQ(status.bytes[42], 0) << "the card flags beside it";
  }
}

TEST(CamsimOptions, RefusesBadOnes) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port"},
      {"--bind", "camera"},
      {"--silent-after", "-5"},
      {"--fragment=0"},
      {"--seed", "x"},
      {"--kind", "osmo"},
      {"--kind"},
      {"--colour"},
      {"--media", ""},
      {"--media"},
      {"--ftp-bind", "camera"},
      {"stray"},
  };
  for (const auto& words : cases) {
    const auto result = test::camsim_command_line(words);
    ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << words[0];
    EXPECT_FALSE(std::get<UsageError>(result).message.empty());
  }
}

}  // namespace
}  // namespace qbx::camsim
