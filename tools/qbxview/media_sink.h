// Where the payloads of one media channel go: appended to a file (or a FIFO
// that a player reads) in the order they arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/unique_fd.h"

namespace qbx::qbxview {

class MediaSink {
 public:
  // Nothing, with errno set, if the file cannot be opened.
  static std::optional<MediaSink> open(const std::string& path);

  bool append(std::span<const std::uint8_t> bytes);
  const std::string& path() const { return path_; }

 private:
  MediaSink(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::string path_;
};

}  // namespace qbx::qbxview
