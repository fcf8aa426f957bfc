#include "tools/qbxview/incoming_datagram.h"

#include "common/viewer_frame.h"

namespace qbx::qbxview {

IncomingDatagram classify_datagram(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return IgnoredDatagram{"empty datagram"};
  if (bytes[0] != kFrameMagic) return IgnoredDatagram{"not a frame"};
  if (bytes.size() == 1) return RegistrationReply{};
  if (bytes.size() < kFrameHeaderSize) return IgnoredDatagram{"short frame"};
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < 4; ++i) sequence |= static_cast<std::uint32_t>(bytes[4 + i]) << (8 * i);
  return ReceivedFrame{bytes[1], sequence, bytes.subspan(kFrameHeaderSize)};
}

}  // namespace qbx::qbxview
