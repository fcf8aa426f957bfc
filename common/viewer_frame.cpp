#include "common/viewer_frame.h"

#include <cstring>

namespace qbx {

void write_frame_header(std::uint8_t (&frame)[kFrameHeaderSize], const FrameHeader& header) {
  frame[0] = kFrameMagic;
  frame[1] = static_cast<std::uint8_t>(header.channel);
  frame[2] = 0;
  frame[3] = 0;
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<std::uint8_t>(header.sequence >> (8 * i));
  frame[8] = static_cast<std::uint8_t>(header.session_id);
  frame[9] = static_cast<std::uint8_t>(header.session_id >> 8);
  frame[10] = 0;
  frame[11] = 0;
}

std::size_t build_viewer_frame(std::uint8_t (&frame)[kMaxFrameSize], const FrameHeader& header,
                               const std::uint8_t* payload, std::size_t n) {
  std::uint8_t head[kFrameHeaderSize];
  write_frame_header(head, header);
  std::memcpy(frame, head, kFrameHeaderSize);
  if (n > 0) std::memcpy(frame + kFrameHeaderSize, payload, n);
  return kFrameHeaderSize + n;
}

}  // namespace qbx
