// The AAC bitrate of the capture, taken from the configuration's
// audio_bitrate when it is one a viewer may set.
#pragma once

#include <cstdint>

namespace qbx::audiocap {

inline constexpr std::int32_t kLowestBitrate = 8000;
inline constexpr std::int32_t kHighestBitrate = 256000;
// For an unset (0) or unusable setting: AAC-LC at 48000 Hz stereo sounds
// clean from here on and costs the box's uplink little.
inline constexpr std::int32_t kDefaultBitrate = 128000;

constexpr std::int32_t aac_bitrate(std::int32_t configured) {
  return configured >= kLowestBitrate && configured <= kHighestBitrate ? configured : kDefaultBitrate;
}

}  // namespace qbx::audiocap
