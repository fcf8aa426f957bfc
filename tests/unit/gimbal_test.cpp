// The gimbal commands over the real packet link on loopback; the test stands
// where packetpump would and reads every datagram the daemon sends.
#include "daemon/camera/gimbal.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/camera_packet.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kNow = 4711;
constexpr std::int32_t kNever = 0;  // last_gimbal_command_ms before any command

constexpr const char* kSpeed = "02 04 04 0C";
constexpr const char* kAngle = "02 04 04 0A";
constexpr const char* kButton = "02 09 01 01";
constexpr const char* kStop = "00 00 00 00 00 00 90";
constexpr const char* kUnlockA = "00 00 00 00 0A 00 00 00 00 00";
constexpr const char* kUnlockB = "00 00 00 00 00 00 00 00 00 00";

// An expected packet: "sender receiver set id", the payload, how many copies.
struct Packet {
  const char* address;
  const char* payload;
  int times = 1;
};

Bytes hex_bytes(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  unsigned value = 0;
  while (in >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

std::string hex_text(const Bytes& bytes) {
  std::string text;
  char byte[4];
  for (const auto value : bytes) {
    std::snprintf(byte, sizeof byte, "%02X ", value);
    text += byte;
  }
  return text;
}

// Bytes 0-3 of the packet lengths that gimbal commands send, as the camera
// expects them.
Bytes fixed_header(std::size_t length) {
  static const std::map<std::size_t, Bytes> kHeaders = {
      {13, {0x55, 0x0D, 0x04, 0x33}}, {17, {0x55, 0x11, 0x04, 0x92}}, {18, {0x55, 0x12, 0x04, 0xC7}},
      {20, {0x55, 0x14, 0x04, 0x6D}}, {23, {0x55, 0x17, 0x04, 0x38}},
  };
  const auto header = kHeaders.find(length);
  return header != kHeaders.end() ? header->second : Bytes{};
}

std::vector<std::string> datagrams(const std::vector<Packet>& packets, int first_sequence) {
  std::vector<std::string> sent;
  for (const auto& packet : packets) {
    const Bytes address = hex_bytes(packet.address);
    const Bytes payload = hex_bytes(packet.payload);
    Bytes bytes = fixed_header(kPacketOverhead + payload.size());
    bytes.insert(bytes.end(), {address.at(0), address.at(1), 0, 0, 0x40, address.at(2), address.at(3)});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.resize(bytes.size() + 2);
    for (int i = 0; i < packet.times; ++i) {
      seal_packet(bytes.data(), bytes.size(),
                  static_cast<std::uint8_t>(first_sequence + static_cast<int>(sent.size())));
      sent.push_back(hex_text(bytes));
    }
  }
  return sent;
}

// A gimbal on a fresh link whose peer is the test's socket.
struct GimbalRig {
  GimbalRig() {
    link.init_camera_link();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(test::local_port(pump.get()));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    link.set_peer(peer);
    link.set_data_link_up(true);
  }

  // Every packet sent since the last call, in order: a marker packet that no
  // command sends closes the list.
  std::vector<std::string> sent_packets() {
    Bytes marker = {0x55, 0x0D, 0x04, 0x33, 0x02, 0x01, 0, 0, 0x40, 0xEE, 0xEE, 0, 0};
    link.send_camera_packet(marker.data(), marker.size());
    std::vector<std::string> sent;
    while (const auto bytes = test::receive(pump.get(), 1000ms)) {
      ++received;
      const std::string packet = hex_text(Bytes(bytes->begin(), bytes->end()));
      if (packet.substr(27, 5) == "EE EE") return sent;
      sent.push_back(packet);
    }
    sent.push_back("(the marker never came)");
    return sent;
  }

  HudRecord hud{};
  Records records{hud};
  CameraLink link{records};
  CameraState camera;
  MotionState motion;
  MediaListing media{records};
  CameraOperations operations{link, records, camera, motion, media};
  test::FakeClock clock{kNow};
  Gimbal gimbal{link, records, motion, operations, clock};
  UniqueFd pump = test::udp_socket({"127.0.0.1", 0});
  int received = 0;  // datagrams so far: the sequence number of the next one
};

struct GimbalCase {
  const char* name;
  std::function<void(GimbalRig&)> given = {};  // may send; those packets are not the case's
  std::function<void(Gimbal&)> action;
  std::vector<Packet> packets = {};
  const char* log = "";
  const char* printed = "";
  std::function<void(const GimbalRig&)> then = {};
};

// The motion state a case expects, field by field.
void expect_motion(const GimbalRig& rig, bool paused, int pan, int tilt, std::int32_t last_command_ms) {
  EXPECT_EQ(rig.motion.speed_stream_paused.load(), paused) << "speed_stream_paused";
  EXPECT_EQ(rig.motion.pan_speed.load(), pan) << "pan_speed";
  EXPECT_EQ(rig.motion.tilt_speed.load(), tilt) << "tilt_speed";
  EXPECT_EQ(rig.motion.last_gimbal_command_ms.load(), last_command_ms) << "last_gimbal_command_ms";
}

void moving(GimbalRig& rig) {
  rig.gimbal.set_gimbal_speed(100, -50);
}

// A viewer's speed 50,0; the clock moves on after it.
void viewer_moving(GimbalRig& rig) {
  rig.gimbal.gimbal_command(1, 50, 0);
  rig.clock.advance(10);
}

const std::vector<GimbalCase>& gimbal_cases() {
  static const std::vector<GimbalCase> cases = {
      {.name = "viewer speed 50,0 only sets the speed in force",
       .action = [](auto& g) { g.gimbal_command(1, 50, 0); },
       .then =
           [](const auto& rig) {
             expect_motion(rig, false, 50, 0, kNever);
             EXPECT_EQ(rig.motion.viewer_pan_speed.load(), 50);
             EXPECT_EQ(rig.motion.viewer_tilt_speed.load(), 0);
           }},
      {.name = "speed packet after a viewer speed 50,0",
       .given = viewer_moving,
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "32 00 00 00 00 00 90"}},
       .then = [](const auto& rig) { expect_motion(rig, false, 50, 0, kNow + 10); }},
      {.name = "speed packet with the pan inverted",
       .given =
           [](auto& rig) {
             rig.records.config_record().rc_input_inverse_pan = 1;
             rig.gimbal.gimbal_command(1, 50, 0);
           },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "CE FF 00 00 00 00 90"}}},
      {.name = "speed packet with the tilt inverted",
       .given =
           [](auto& rig) {
             rig.records.config_record().rc_input_inverse_tilt = 1;
             rig.gimbal.gimbal_command(1, 10, -30);
           },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "0A 00 00 00 1E 00 90"}}},
      {.name = "speed packet at the joystick's limits",
       .given = [](auto& rig) { rig.gimbal.set_gimbal_speed(-4000, 4000); },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "60 F0 00 00 A0 0F 90"}}},
      {.name = "no speed packet while the stream is paused",
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "viewer speed 0,0 after 50,0 stops once",
       .given = viewer_moving,
       .action = [](auto& g) { g.gimbal_command(1, 0, 0); },
       .packets = {{kSpeed, kStop}},
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNow + 10); }},
      {.name = "a second viewer speed 0,0 sends nothing",
       .given =
           [](auto& rig) {
             rig.gimbal.gimbal_command(1, 50, 0);
             rig.gimbal.gimbal_command(1, 0, 0);
             rig.clock.advance(10);
           },
       .action = [](auto& g) { g.gimbal_command(1, 0, 0); },
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNow); }},
      {.name = "viewer speed -10 against an RC speed 10 leaves the stream running",
       .given = [](auto& rig) { rig.motion.rc_pan_speed = 10; },
       .action = [](auto& g) { g.gimbal_command(1, -10, 0); },
       .then =
           [](const auto& rig) {
             expect_motion(rig, false, 0, 0, kNever);
             EXPECT_EQ(rig.motion.viewer_pan_speed.load(), -10);
           }},
      {.name = "viewer speeds add to the RC speeds",
       .given =
           [](auto& rig) {
             rig.motion.rc_pan_speed = 10;
             rig.motion.rc_tilt_speed = 20;
           },
       .action = [](auto& g) { g.gimbal_command(1, 5, -5); },
       .then = [](const auto& rig) { expect_motion(rig, false, 15, 15, kNever); }},
      {.name = "viewer speed 0,0 while the RC moves pauses without a stop",
       .given = [](auto& rig) { rig.motion.rc_pan_speed = 30; },
       .action = [](auto& g) { g.gimbal_command(1, 0, 0); },
       .then = [](const auto& rig) { expect_motion(rig, true, 30, 0, kNever); }},
      {.name = "viewer angle 300,-200",
       .given = viewer_moving,
       .action = [](auto& g) { g.gimbal_command(0, 300, -200); },
       .packets = {{kAngle, "2C 01 00 00 38 FF 64 00 E0 04"}},
       .then = [](const auto& rig) { expect_motion(rig, true, 50, 0, kNow + 10); }},
      {.name = "viewer zoom step +5 at 100 stays at 100",
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 100; },
       .action = [](auto& g) { g.gimbal_command(2, -1, 5); },
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_level.load(), 100); }},
      {.name = "viewer zoom step +5 at 20",
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 20; },
       .action = [](auto& g) { g.gimbal_command(2, -1, 5); },
       .packets = {{"02 01 02 34", "09 00 00 7D 00", 3}},
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_level.load(), 25); }},
      {.name = "viewer zoom speed",
       .action = [](auto& g) { g.gimbal_command(2, -2, 7); },
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_speed.load(), 7); }},
      {.name = "viewer optical zoom out",
       .action = [](auto& g) { g.gimbal_command(2, -3, -1); },
       .packets = {{"02 01 02 B8", "01 48 00 00"}},
       .printed = "optical zoom -1\n",
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.optical_zoom_direction.load(), -1); }},
      {.name = "viewer zoom level 60",
       .action = [](auto& g) { g.gimbal_command(2, 0, 60); },
       .packets = {{"02 01 02 34", "09 00 00 A0 00", 3}},
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_level.load(), 60); }},
      {.name = "viewer command of kind 3 does nothing",
       .given = viewer_moving,
       .action = [](auto& g) { g.gimbal_command(3, 300, 300); },
       .then = [](const auto& rig) { expect_motion(rig, false, 50, 0, kNever); }},

      {.name = "speed 0,0 while paused sends nothing",
       .action = [](auto& g) { g.set_gimbal_speed(0, 0); },
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "a non-zero speed starts the stream without a packet",
       .action = [](auto& g) { g.set_gimbal_speed(100, -50); },
       .then = [](const auto& rig) { expect_motion(rig, false, 100, -50, kNever); }},
      {.name = "speed 0,0 while moving stops",
       .given = moving,
       .action = [](auto& g) { g.set_gimbal_speed(0, 0); },
       .packets = {{kSpeed, kStop}},
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNow); }},
      {.name = "the speed in force again changes nothing",
       .given =
           [](auto& rig) {
             moving(rig);
             rig.motion.speed_stream_paused = true;
           },
       .action = [](auto& g) { g.set_gimbal_speed(100, -50); },
       .then = [](const auto& rig) { expect_motion(rig, true, 100, -50, kNever); }},

      {.name = "position normal",
       .action = [](auto& g) { g.set_camera_position(0); },
       .packets = {{kButton, "00 00 00 00 01 91 00 00 00 90"}},
       .log = "Set position normal\n"},
      {.name = "position selfie",
       .action = [](auto& g) { g.set_camera_position(1); },
       .packets = {{kButton, "00 00 00 00 10 91 00 00 00 81"}},
       .log = "Set position selfie\n"},
      {.name = "position 2 does nothing", .action = [](auto& g) { g.set_camera_position(2); }},

      {.name = "orientation lock",
       .action = [](auto& g) { g.set_orientation_lock(1); },
       .packets = {{kButton, "00 00 00 00 02 91 00 00 00 93"}},
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "orientation lock while moving stops first",
       .given = moving,
       .action = [](auto& g) { g.set_orientation_lock(1); },
       .packets = {{kSpeed, kStop}, {kButton, "00 00 00 00 02 91 00 00 00 93"}},
       .then = [](const auto& rig) { expect_motion(rig, false, 100, -50, kNow); }},
      {.name = "orientation unlock",
       .action = [](auto& g) { g.set_orientation_lock(0); },
       .packets = {{kButton, kUnlockA}, {kButton, kUnlockB}, {kButton, kUnlockA}, {kButton, kUnlockB}},
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "orientation unlock while moving stops first",
       .given = moving,
       .action = [](auto& g) { g.set_orientation_lock(0); },
       .packets = {{kSpeed, kStop},
                   {kButton, kUnlockA},
                   {kButton, kUnlockB},
                   {kButton, kUnlockA},
                   {kButton, kUnlockB}},
       .then = [](const auto& rig) { expect_motion(rig, false, 100, -50, kNow); }},
  };
  return cases;
}

struct Outcome {
  int first_sequence = 0;
  std::vector<std::string> packets;
  std::string log;
  std::string printed;
};

Outcome run(GimbalRig& rig, const GimbalCase& c) {
  if (c.given) c.given(rig);
  rig.sent_packets();
  Outcome outcome;
  outcome.first_sequence = rig.received;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  c.action(rig.gimbal);
  outcome.printed = testing::internal::GetCapturedStdout();
  outcome.log = testing::internal::GetCapturedStderr();
  outcome.packets = rig.sent_packets();
  return outcome;
}

TEST(Gimbal, CommandsSendTheirPacketsAndChangeTheMotionState) {
  for (const auto& c : gimbal_cases()) {
    SCOPED_TRACE(c.name);
    GimbalRig rig;
    const Outcome outcome = run(rig, c);
    EXPECT_EQ(outcome.packets, datagrams(c.packets, outcome.first_sequence));
    EXPECT_EQ(outcome.log, c.log);
    EXPECT_EQ(outcome.printed, c.printed);
    if (c.then) c.then(rig);
  }
}

TEST(Gimbal, WithTheLinkDownCommandsChangeTheMotionStateButSendNothing) {
  for (const auto& c : gimbal_cases()) {
    SCOPED_TRACE(c.name);
    GimbalRig rig;
    rig.link.set_data_link_up(false);
    const Outcome outcome = run(rig, c);
    EXPECT_EQ(outcome.packets, std::vector<std::string>{});
    EXPECT_EQ(outcome.log, c.log);
    EXPECT_EQ(outcome.printed, c.printed);
    if (c.then) c.then(rig);
  }
}

}  // namespace
}  // namespace qbx
