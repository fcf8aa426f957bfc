// KeyframePrefix: a fixed H.264 Annex B block (sequence and picture parameter
// sets and one whole 1280 x 720 IDR picture) that framepump puts in front of
// the daemon's copy of a chunk when the camera's stream needs it, so that a
// decoder joining the stream has a picture to start from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qbx::framepump {

inline constexpr std::size_t kKeyframePrefixSize = 607;

extern const std::array<std::uint8_t, kKeyframePrefixSize> kKeyframePrefix;

}  // namespace qbx::framepump
