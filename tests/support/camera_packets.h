// Camera packets as tests write them: the notation of the expected packets
// in the command tables, and whole packets for the camera side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::test {

using Bytes = std::vector<std::uint8_t>;

// What the daemon sends, as the tables write it: a packet "A B T S I"
// (sender, receiver, command type, set, id), its payload and how many
// copies in a row; or Wait(ms), one wait noted on the link (LinkPeer).
struct Sent {
  const char* packet;
  const char* payload;
  int times = 1;
};
Sent Wait(int ms);
bool is_wait(const Sent& sent);

// The bytes of a text such as "55 0d 04", hexadecimal bytes apart.
Bytes hex_bytes(const std::string& text);
// "55 0D 04 ": each byte in upper-case hexadecimal and a space.
std::string hex_text(const Bytes& bytes);
// How a noted wait stands in a list of datagram texts.
std::string wait_text(long ms);

// Bytes 0-3 of a packet of `length` bytes as the camera expects them, for
// the lengths the daemon sends; empty for any other length.
Bytes fixed_header(std::size_t length);

// The datagram text of the packet `sent` when it goes out as number
// `sequence`.
std::string datagram(const Sent& sent, std::uint8_t sequence);
// The texts of all that `sent` lists, numbered on from `first_sequence`; a
// wait takes a number too, as its marker datagram does.
std::vector<std::string> datagrams(const std::vector<Sent>& sent, int first_sequence = 0);

// A sealed packet of command type 0x40, its header made by the packet code.
Bytes command_packet(std::uint8_t sender, std::uint8_t receiver, std::uint8_t set, std::uint8_t id,
                     const Bytes& payload, std::uint8_t sequence = 0);

}  // namespace qbx::test
