#include "tools/qbxview/media_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qbx::qbxview {

std::optional<MediaSink> MediaSink::open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) return std::nullopt;
  return MediaSink(std::move(fd), path);
}

bool MediaSink::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace qbx::qbxview
