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

 private:
  explicit MediaSink(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace qbx::qbxview
