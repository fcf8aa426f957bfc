#include "tools/camsim/video_clip.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/log.h"
#include "common/tool_runner.h"
#include "common/unique_fd.h"
#include "tools/camsim/event_log.h"

namespace qbx::camsim {
namespace {

namespace fs = std::filesystem;

// The name says what the clip holds, so a clip made with other settings is
// never taken for this one.
constexpr const char* kClipName = "testsrc2-1280x720-30fps-3M-gop15-v1.h264";

// ffmpeg's exit status (-1 when it cannot be run).
int make_clip(const fs::path& path) {
  // Made under a name of this process and renamed when done, so that several
  // simulators starting at once never read a half-written clip.
  const fs::path partial = path.string() + ".partial-" + std::to_string(getpid());
  const std::string output = partial.string();
  const int status = run_tool({"ffmpeg",
                               "-nostdin",
                               "-loglevel",
                               "error",
                               "-y",
                               "-f",
                               "lavfi",
                               "-i",
                               "testsrc2=size=1280x720:rate=30:duration=4",
                               "-c:v",
                               "libx264",
                               "-preset",
                               "veryfast",
                               "-profile:v",
                               "high",
                               "-pix_fmt",
                               "yuv420p",
                               "-b:v",
                               "3M",
                               "-maxrate",
                               "3M",
                               "-bufsize",
                               "3M",
                               "-g",
                               "15",
                               "-keyint_min",
                               "15",
                               "-sc_threshold",
                               "0",
                               "-bf",
                               "0",
                               "-bsf:v",
                               "filter_units=remove_types=6",
                               "-f",
                               "h264",
                               output.c_str()});
  std::error_code error;
  if (status == 0) fs::rename(partial, path, error);
  if (status != 0 || error) fs::remove(partial, error);
  return status;
}

// Nothing, with errno set, when the file cannot be opened or read.
std::optional<VideoBytes> read_whole_file(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  VideoBytes bytes;
  std::array<std::uint8_t, 65536> buffer;
  for (;;) {
    const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
    if (got == 0) return bytes;
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (got > 0) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
  }
}

}  // namespace

std::size_t VideoClip::total_bytes() const {
  std::size_t total = 0;
  for (const VideoBytes& unit : access_units) total += unit.size();
  return total;
}

double VideoClip::bytes_per_second() const {
  if (access_units.empty()) return 0.0;
  return static_cast<double>(total_bytes()) * kClipPicturesPerSecond /
         static_cast<double>(access_units.size());
}

std::optional<std::string> find_or_make_clip(const VideoOptions& options) {
  if (options.clip_file) return *options.clip_file;
  const fs::path path = fs::path(options.cache_dir) / kClipName;
  std::error_code error;
  if (fs::is_regular_file(path, error)) return path.string();
  fs::create_directories(options.cache_dir, error);
  if (error) {
    log_failure("cannot make the video cache folder " + options.cache_dir, error.value());
    return std::nullopt;
  }
  const int status = make_clip(path);
  if (status != 0 || !fs::is_regular_file(path, error)) {
    log_line("camsim: ffmpeg could not make the video clip in %s (status %d)\n", options.cache_dir.c_str(),
             status);
    return std::nullopt;
  }
  return path.string();
}

std::optional<VideoClip> load_clip(const std::string& path, CameraKind kind, bool delimiters) {
  const std::optional<VideoBytes> bytes = read_whole_file(path);
  if (!bytes) {
    log_failure("cannot read the video clip " + path, errno);
    return std::nullopt;
  }
  VideoClip clip;
  for (const VideoBytes& unit : split_access_units(*bytes)) {
    clip.access_units.push_back(shape_access_unit(unit, kind, delimiters));
  }
  if (clip.access_units.empty()) {
    log_line("camsim: no H.264 stream in %s\n", path.c_str());
    return std::nullopt;
  }
  return clip;
}

}  // namespace qbx::camsim
