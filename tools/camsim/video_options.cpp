#include "tools/camsim/video_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <string_view>

namespace qbx::camsim {
namespace {

constexpr std::int64_t kLargestChunk = 1'000'000;
constexpr std::int64_t kLongestMs = 24LL * 3600 * 1000;

using Problem = std::optional<std::string>;

std::string quoted(std::string_view value) {
  return "'" + std::string(value) + "'";
}

std::optional<std::int64_t> parse_integer(std::string_view text, std::int64_t min, std::int64_t max) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

Problem set_milliseconds(std::string_view name, std::string_view value, std::int64_t min,
                         std::optional<std::int64_t>& field) {
  const auto ms = parse_integer(value, min, kLongestMs);
  if (!ms) {
    return std::string(name) + ": expected milliseconds from " + std::to_string(min) + " to " +
           std::to_string(kLongestMs) + ", got " + quoted(value);
  }
  field = *ms;
  return std::nullopt;
}

Problem set_bind(std::string_view value, VideoOptions& options) {
  in_addr address{};
  const std::string text(value);
  if (inet_pton(AF_INET, text.c_str(), &address) != 1)
    return "--video-bind: expected a dotted IPv4 address, got " + quoted(value);
  options.bind_address = text;
  return std::nullopt;
}

Problem set_port(std::string_view value, VideoOptions& options) {
  const auto port = parse_integer(value, 0, 65535);
  if (!port) return "--video-port: expected a number from 0 to 65535, got " + quoted(value);
  options.port = static_cast<std::uint16_t>(*port);
  return std::nullopt;
}

Problem set_kind(std::string_view value, VideoOptions& options) {
  if (value == "dm368") {
    options.kind = VideoKind::kDm368;
  } else if (value == "ambarella") {
    options.kind = VideoKind::kAmbarella;
  } else {
    return "--video-kind: expected dm368 or ambarella, got " + quoted(value);
  }
  return std::nullopt;
}

Problem set_chunk(std::string_view value, VideoOptions& options) {
  const auto bytes = parse_integer(value, 1, kLargestChunk);
  if (!bytes)
    return "--video-chunk: expected 1 to " + std::to_string(kLargestChunk) + " bytes, got " + quoted(value);
  options.chunk = static_cast<std::size_t>(*bytes);
  return std::nullopt;
}

Problem set_stall_for(std::string_view value, VideoOptions& options) {
  std::optional<std::int64_t> ms;
  if (Problem problem = set_milliseconds("--video-stall-for", value, 1, ms)) return problem;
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
    case kVideoBind: return set_bind(value, options);
    case kVideoPort: return set_port(value, options);
    case kVideoKind: return set_kind(value, options);
    case kVideoDelimiters: options.delimiters = true; return std::nullopt;
    case kVideoChunk: return set_chunk(value, options);
    case kVideoSilentAfter:
      return set_milliseconds("--video-silent-after", value, 0, options.silent_after_ms);
    case kVideoStallAfter: return set_milliseconds("--video-stall-after", value, 0, options.stall_after_ms);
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
