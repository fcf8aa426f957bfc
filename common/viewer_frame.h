// One frame between the box and a viewer, straight or through the relay
// server; numbers little-endian:
//   0 'B' | 1 channel | 2-3 zero | 4-7 sequence number |
//   8-9 relay session id | 10-11 zero | 12.. payload, at most 3992 bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

inline constexpr std::uint8_t kFrameMagic = 'B';
inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::size_t kMaxFramePayload = 3992;
inline constexpr std::size_t kMaxFrameSize = kFrameHeaderSize + kMaxFramePayload;

enum class Channel : std::uint8_t { Status = 0, Video = 1, Audio = 2 };

struct FrameHeader {
  Channel channel;
  std::uint32_t sequence;
  std::uint16_t session_id;
};

// Writes the 12 header bytes.
void write_frame_header(std::uint8_t (&frame)[kFrameHeaderSize], const FrameHeader& header);

// Writes the header and copies the payload (n <= kMaxFramePayload) into
// `frame`; returns the frame's length.
std::size_t build_viewer_frame(std::uint8_t (&frame)[kMaxFrameSize], const FrameHeader& header,
                               const std::uint8_t* payload, std::size_t n);

// Viewer command sub-commands (payload byte 0 of a frame sent to the box).
enum class ViewerCommand : std::uint8_t {
  Register = 0,
  Unregister = 1,
  LocalVideo = 2,
  Gimbal = 5,
  Json = '{',
};

}  // namespace qbx
