#include "tests/support/camera_packets.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string_view>

#include "common/camera_packet.h"

namespace qbx::test {
namespace {

constexpr const char* kWait = "wait";

}  // namespace

Sent Wait(int ms) {
  return {kWait, nullptr, ms};
}

bool is_wait(const Sent& sent) {
  return std::string_view(sent.packet) == kWait;
}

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

// Written out rather than computed, so that a wrong check byte in the packet
// code shows.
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

std::vector<std::string> datagrams(const std::vector<Sent>& sent, int first_sequence) {
  std::vector<std::string> all;
  for (const Sent& entry : sent) {
    if (is_wait(entry)) {
      all.push_back(wait_text(entry.times));
      continue;
    }
    for (int i = 0; i < entry.times; ++i)
      all.push_back(
          datagram(entry, static_cast<std::uint8_t>(first_sequence + static_cast<int>(all.size()))));
  }
  return all;
}

Bytes command_packet(std::uint8_t sender, std::uint8_t receiver, std::uint8_t set, std::uint8_t id,
                     const Bytes& payload, std::uint8_t sequence) {
  const std::size_t length = kPacketOverhead + payload.size();
  const auto header = packet_header(static_cast<std::uint8_t>(length));
  Bytes bytes(length);
  std::copy(header.begin(), header.end(), bytes.begin());
  bytes[4] = sender;
  bytes[5] = receiver;
  bytes[8] = 0x40;
  bytes[9] = set;
  bytes[10] = id;
  std::copy(payload.begin(), payload.end(), bytes.begin() + kPacketHeaderSize);
  seal_packet(bytes.data(), length, sequence);
  return bytes;
}

}  // namespace qbx::test
