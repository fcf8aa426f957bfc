// ClientFeed: what StreamThread hands to the local UDT client. The client's
// socket never blocks (VideoServer sees to it), because the camera path must
// never wait for a consumer: a client that does not read would stop the reads
// from the camera. A client that keeps up gets the stream byte for byte.
//
// A chunk that does not fit whole into the client's send buffer cuts the
// client's stream, most likely inside a NAL unit; the pictures after such a
// cut refer to what the client never got and decode as damage. So once a
// chunk could not go whole, the client gets nothing until a keyframe begins
// (a 4-byte start code and a sequence parameter set), and its stream goes on
// from that start code. Whole chunks dropped instead would still splice the
// stream at arbitrary points, as chunk ends fall anywhere in a picture.
#pragma once

#include <udt/udt.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qbx::framepump {

// Where the first keyframe in `bytes` begins: the position of the start code
// in front of its sequence parameter set (NAL type 7).
std::optional<std::size_t> keyframe_start(std::span<const std::uint8_t> bytes);

class ClientFeed {
 public:
  // What of `chunk` goes to `client` now: all of it while the client keeps
  // up, after it fell behind the bytes from a keyframe on, else nothing.
  // A client other than the last one starts afresh with the whole chunk.
  std::span<const std::uint8_t> next(UDTSOCKET client, std::span<const std::uint8_t> chunk);
  // What the send of next()'s bytes returned: how many it took, or
  // UDT::ERROR.
  void sent(std::size_t offered, int result);

 private:
  UDTSOCKET client_ = UDT::INVALID_SOCK;
  bool behind_ = false;
};

}  // namespace qbx::framepump
