#include "tests/unit/camera_commands_fixture.h"

#include <arpa/inet.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/camera_packet.h"
#include "tests/support/sandbox.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Marker datagrams that no command sends: command set EE, id EE closes a
// list, id EF notes a wait (its milliseconds as the payload).
constexpr std::uint8_t kMarkerSet = 0xEE;
constexpr std::uint8_t kEndMarker = 0xEE;
constexpr std::uint8_t kWaitMarker = 0xEF;
constexpr const char* kWait = "wait";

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

std::string wait_text(long ms) {
  return "wait " + std::to_string(ms) + " ms";
}

// Bytes 0-3 of a packet of each length the commands send, as the camera
// expects them.
Bytes fixed_header(std::size_t length) {
  static const std::map<std::size_t, Bytes> kHeaders = {
      {13, {0x55, 0x0D, 0x04, 0x33}}, {14, {0x55, 0x0E, 0x04, 0x66}}, {15, {0x55, 0x0F, 0x04, 0xA2}},
      {16, {0x55, 0x10, 0x04, 0x56}}, {17, {0x55, 0x11, 0x04, 0x92}}, {18, {0x55, 0x12, 0x04, 0xC7}},
      {19, {0x55, 0x13, 0x04, 0x03}}, {20, {0x55, 0x14, 0x04, 0x6D}}, {21, {0x55, 0x15, 0x04, 0xA9}},
      {23, {0x55, 0x17, 0x04, 0x38}}, {28, {0x55, 0x1C, 0x04, 0x1B}},
  };
  const auto header = kHeaders.find(length);
  return header != kHeaders.end() ? header->second : Bytes{};
}

std::string datagram(const Sent& sent, std::uint8_t sequence) {
  const Bytes address = hex_bytes(sent.packet);
  const Bytes payload = hex_bytes(sent.payload);
  Bytes bytes = fixed_header(kPacketOverhead + payload.size());
  if (bytes.empty() || address.size() != 5) return "no such packet: " + std::string(sent.packet);
  bytes.insert(bytes.end(), {address[0], address[1], 0, 0, address[2], address[3], address[4]});
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  bytes.resize(bytes.size() + 2);
  seal_packet(bytes.data(), bytes.size(), sequence);
  return hex_text(bytes);
}

void send_marker(CameraLink& link, std::uint8_t id, std::uint32_t value) {
  Bytes marker = {0x55, 0x11, 0x04, 0x92, 0x02, 0x01, 0, 0, 0x40, kMarkerSet, id};
  for (int i = 0; i < 4; ++i) marker.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  marker.resize(marker.size() + 2);
  link.send_camera_packet(marker.data(), marker.size());
}

void run_case(const CommandCase& c, bool link_up) {
  SCOPED_TRACE(c.name + ": " + c.json);
  CommandsRig rig;
  rig.link.set_data_link_up(link_up);
  if (c.given) c.given(rig);
  rig.sent_packets();  // what the given steps sent is not the case's
  const int first_sequence = rig.next_sequence;
  const Outcome outcome = run_command(rig, c.json.c_str());
  EXPECT_EQ(outcome.packets, datagrams(link_up ? c.sent : waits_of(c.sent), first_sequence));
  EXPECT_EQ(outcome.log, c.log);
  EXPECT_EQ(outcome.printed, c.printed);
  if (c.then) c.then(rig);
}

}  // namespace

Sent Wait(int ms) {
  return {kWait, nullptr, ms};
}

std::vector<std::string> datagrams(const std::vector<Sent>& sent, int first_sequence) {
  std::vector<std::string> all;
  for (const Sent& entry : sent) {
    if (std::string_view(entry.packet) == kWait) {
      all.push_back(wait_text(entry.times));
      continue;
    }
    for (int i = 0; i < entry.times; ++i)
      all.push_back(
          datagram(entry, static_cast<std::uint8_t>(first_sequence + static_cast<int>(all.size()))));
  }
  return all;
}

std::vector<Sent> waits_of(const std::vector<Sent>& sent) {
  std::vector<Sent> waits;
  for (const Sent& entry : sent) {
    if (std::string_view(entry.packet) == kWait) waits.push_back(entry);
  }
  return waits;
}

void NotingPause::wait(std::chrono::milliseconds duration) const {
  send_marker(link_, kWaitMarker, static_cast<std::uint32_t>(duration.count()));
  if (on_wait) on_wait(duration);
}

CommandsRig::CommandsRig() : pump(udp_socket({"127.0.0.1", 0})) {
  link.init_camera_link();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(local_port(pump.get()));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  link.set_peer(peer);
  link.set_data_link_up(true);
}

std::vector<std::string> CommandsRig::sent_packets() {
  send_marker(link, kEndMarker, 0);
  std::vector<std::string> sent;
  while (const auto bytes = receive(pump.get(), 1000ms)) {
    ++next_sequence;
    const Bytes packet(bytes->begin(), bytes->end());
    if (packet.size() >= 15 && packet[9] == kMarkerSet) {
      if (packet[10] == kEndMarker) return sent;
      sent.push_back(wait_text(packet[11] | packet[12] << 8 | packet[13] << 16 | packet[14] << 24));
      continue;
    }
    sent.push_back(hex_text(packet));
  }
  sent.push_back("(the end marker never came)");
  return sent;
}

Outcome run_command(CommandsRig& rig, const char* json) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  rig.commands.handle_camera_command(json);
  Outcome outcome;
  outcome.printed = testing::internal::GetCapturedStdout();
  outcome.log = testing::internal::GetCapturedStderr();
  outcome.packets = rig.sent_packets();
  return outcome;
}

void expect_cases(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) run_case(c, true);
}

void expect_cases_with_link_down(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) run_case(c, false);
}

}  // namespace qbx::test
