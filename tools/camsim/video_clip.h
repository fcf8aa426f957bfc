// The clip that camsim's video side loops: a 1280 x 720 test pattern of a few
// seconds at 30 pictures a second and about 3 Mbit/s, H.264 High profile made
// with ffmpeg and libx264, with a keyframe (parameter sets and an IDR
// picture) every half second. It is made on first use into a cache folder and
// taken from there afterwards; --video-clip names an Annex B file to loop
// instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/camsim/video_access_units.h"
#include "tools/camsim/video_options.h"

namespace qbx::camsim {

inline constexpr int kClipPicturesPerSecond = 30;

struct VideoClip {
  // Shaped into the camera kind asked for; the first is a keyframe.
  std::vector<VideoBytes> access_units;
  std::size_t total_bytes() const;
  // The clip's average rate when its pictures go at kClipPicturesPerSecond.
  double bytes_per_second() const;
};

// The clip file to loop: --video-clip, else the cached test pattern, made
// with ffmpeg when it is not there yet. Nothing, after a line on standard
// error, when it can be neither found nor made.
std::optional<std::string> find_or_make_clip(const VideoOptions& options);

// The file's access units, shaped into `kind`, with a delimiter in front of
// each if asked; nothing, after a line on standard error that names the file
// and what is wrong, when it cannot be read or holds no NAL unit.
std::optional<VideoClip> load_clip(const std::string& path, CameraKind kind, bool delimiters);

}  // namespace qbx::camsim
