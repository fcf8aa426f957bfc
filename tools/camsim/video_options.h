// The command line of camsim's video side: a UDT server that sends a real
// H.264 Annex B stream the way the camera's video service does. The options
// live in camsim's one option table; these are their ids and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qbx::camsim {

struct VideoOptions {
  bool enabled = false;
  std::string bind_address = "192.168.1.3";
  std::uint16_t port = 9000;  // 0: any free port, printed when listening
  bool delimiters = false;    // an access unit delimiter in front of each picture
  // Writes of this many bytes instead of one picture per write.
  std::optional<std::size_t> chunk;
  std::optional<std::int64_t> silent_after_ms;
  std::optional<std::int64_t> stall_after_ms;
  std::int64_t stall_ms = 600;
  std::string cache_dir = "/tmp/camsim-video";
  std::optional<std::string> clip_file;
};

enum VideoOptionId {
  kVideo = 512,
  kVideoBind,
  kVideoPort,
  kVideoDelimiters,
  kVideoChunk,
  kVideoSilentAfter,
  kVideoStallAfter,
  kVideoStallFor,
  kVideoCache,
  kVideoClip,
};

bool is_video_option(int id);
// Applies one video option; a text that says what is wrong when its value is
// not accepted. Every video option also turns the video side on.
std::optional<std::string> apply_video_option(int id, const char* value, VideoOptions& options);

}  // namespace qbx::camsim
