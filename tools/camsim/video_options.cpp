#include "tools/camsim/video_options.h"

#include <string_view>

#include "tools/common/option_values.h"

namespace qbx::camsim {
namespace {

constexpr std::int64_t kLargestChunk = 1'000'000;
constexpr std::int64_t kLongestMs = 24LL * 3600 * 1000;

using Problem = tools::OptionProblem;

Problem set_stall_for(std::string_view value, VideoOptions& options) {
  std::optional<std::int64_t> ms;
  if (Problem problem = tools::set_milliseconds("--video-stall-for", value, 1, kLongestMs, ms))
    return problem;
  options.stall_ms = *ms;
  return std::nullopt;
}

Problem set_path(std::string_view name, std::string_view value, std::string& field) {
  if (value.empty()) return std::string(name) + ": expected a path";
  field = value;
  return std::nullopt;
}

Problem apply(int id, std::string_view value, VideoOptions& options) {
  switch (id) {
    case kVideo: return std::nullopt;
    case kVideoBind: return tools::set_ipv4_address("--video-bind", value, options.bind_address);
    case kVideoPort: return tools::set_port("--video-port", value, 0, options.port);
    case kVideoDelimiters: options.delimiters = true; return std::nullopt;
    case kVideoChunk: return tools::set_number("--video-chunk", value, 1, kLargestChunk, options.chunk);
    case kVideoSilentAfter:
      return tools::set_milliseconds("--video-silent-after", value, 0, kLongestMs, options.silent_after_ms);
    case kVideoStallAfter:
      return tools::set_milliseconds("--video-stall-after", value, 0, kLongestMs, options.stall_after_ms);
    case kVideoStallFor: return set_stall_for(value, options);
    case kVideoCache: return set_path("--video-cache", value, options.cache_dir);
    case kVideoClip: return set_path("--video-clip", value, options.clip_file.emplace());
    default: return "unknown option";
  }
}

}  // namespace

bool is_video_option(int id) {
  return id >= kVideo && id <= kVideoClip;
}

std::optional<std::string> apply_video_option(int id, const char* value, VideoOptions& options) {
  options.enabled = true;
  return apply(id, value == nullptr ? std::string_view() : std::string_view(value), options);
}

}  // namespace qbx::camsim
