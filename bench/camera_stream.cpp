#include "bench/camera_stream.h"

#include <algorithm>
#include <cstring>

#include "tools/camsim/camera_kind.h"
#include "tools/camsim/video_clip.h"

namespace qbx::bench {

std::optional<CameraStream> load_camera_stream() {
  const camsim::VideoOptions options;
  const std::optional<std::string> path = camsim::find_or_make_clip(options);
  if (!path) return std::nullopt;
  const std::optional<camsim::VideoClip> clip = camsim::load_clip(*path, camsim::CameraKind::kDm368, false);
  if (!clip) return std::nullopt;
  CameraStream stream;
  for (const camsim::VideoBytes& picture : clip->access_units) {
    stream.bytes.insert(stream.bytes.end(), picture.begin(), picture.end());
    stream.picture_ends.push_back(stream.bytes.size());
  }
  return stream;
}

bool StreamCheck::continues(const std::uint8_t* bytes, std::size_t size, std::size_t at) const {
  while (size > 0) {
    const std::size_t run = std::min(size, stream_.size() - at);
    if (std::memcmp(bytes, stream_.data() + at, run) != 0) return false;
    bytes += run;
    size -= run;
    at = (at + run) % stream_.size();
  }
  return true;
}

void StreamCheck::take(const std::uint8_t* head, std::size_t size) {
  ++datagrams_;
  const std::size_t head_size = std::min(size, kHead);
  std::size_t length = size;
  if (!continues(head, head_size, at_)) {
    const bool prefixed =
        !prefix_.empty() && size > prefix_.size() && std::equal(head, head + head_size, prefix_.begin());
    if (!prefixed) {
      if (!first_break_) first_break_ = bytes_;
      ++breaks_;
      bytes_ += size;
      resync(head, head_size, size);
      return;
    }
    ++prefixes_;
    length -= prefix_.size();
  }
  bytes_ += length;
  at_ = (at_ + length) % stream_.size();
}

// On from where the head is found next in the stream, if it is.
void StreamCheck::resync(const std::uint8_t* head, std::size_t head_size, std::size_t size) {
  for (const std::size_t from : {at_, std::size_t{0}}) {
    const void* found = memmem(stream_.data() + from, stream_.size() - from, head, head_size);
    if (found != nullptr) {
      const auto position =
          static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - stream_.data());
      at_ = (position + size) % stream_.size();
      return;
    }
  }
}

void StreamCheck::reset() {
  at_ = 0;
  bytes_ = datagrams_ = prefixes_ = breaks_ = 0;
  first_break_.reset();
}

}  // namespace qbx::bench
