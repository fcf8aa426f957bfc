#include "tools/camsim/media_card.h"

#include <algorithm>
#include <cstdio>

namespace qbx::camsim {
namespace {

constexpr std::uint32_t kLastNumber = 9999;
constexpr std::uint8_t kRawFormat = 0;
constexpr std::uint8_t kJpgFormat = 1;
constexpr std::uint8_t kJpgAndRawFormat = 2;

const char* extension(MediaKind kind) {
  switch (kind) {
    case MediaKind::Photo: return "JPG";
    case MediaKind::RawPhoto: return "DNG";
    case MediaKind::Video: return "MOV";
  }
  return "";
}

std::string file_name(std::uint32_t number, MediaKind kind) {
  char name[32];
  std::snprintf(name, sizeof name, "100MEDIA/DJI_%04u.%s", number, extension(kind));
  return name;
}

}  // namespace

std::uint32_t video_mb(std::int64_t recorded_ms) {
  return static_cast<std::uint32_t>(std::max<std::int64_t>(0, recorded_ms) / MediaCard::kVideoMsPerMb);
}

bool MediaCard::write_photo(std::uint8_t photo_format) {
  const bool jpg = photo_format == kJpgFormat || photo_format == kJpgAndRawFormat;
  const bool raw = photo_format == kRawFormat || photo_format == kJpgAndRawFormat;
  const std::uint32_t size = (jpg ? kPhotoMb : 0) + (raw ? kRawPhotoMb : 0);
  if (size == 0 || size > free_mb()) return false;
  const std::uint32_t number = next_number_;
  if (jpg) write(MediaKind::Photo, number, kPhotoMb, 0);
  if (raw) write(MediaKind::RawPhoto, number, kRawPhotoMb, 0);
  return true;
}

void MediaCard::write_video(std::int64_t recorded_ms) {
  const std::uint32_t seconds = static_cast<std::uint32_t>(std::max<std::int64_t>(0, recorded_ms) / 1000);
  write(MediaKind::Video, next_number_, std::min(video_mb(recorded_ms), free_mb()), seconds);
}

void MediaCard::write(MediaKind kind, std::uint32_t number, std::uint32_t size_mb, std::uint32_t seconds) {
  files_.push_back({file_name(number, kind), kind, size_mb, seconds});
  events_.push_back({MediaEvent::Kind::Written, files_.back().name});
  next_number_ = number >= kLastNumber ? 1 : number + 1;
}

void MediaCard::remove(const std::vector<std::size_t>& indexes) {
  std::vector<MediaFile> kept;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (std::find(indexes.begin(), indexes.end(), i) == indexes.end()) {
      kept.push_back(std::move(files_[i]));
    } else {
      events_.push_back({MediaEvent::Kind::Deleted, files_[i].name});
    }
  }
  files_ = std::move(kept);
}

void MediaCard::format() {
  std::vector<std::size_t> all(files_.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  remove(all);
  next_number_ = 1;
}

std::uint32_t MediaCard::free_mb() const {
  std::uint32_t used = 0;
  for (const MediaFile& file : files_) used += file.size_mb;
  return used >= kCapacityMb ? 0 : kCapacityMb - used;
}

std::vector<MediaEvent> MediaCard::take_events() {
  std::vector<MediaEvent> events;
  events.swap(events_);
  return events;
}

}  // namespace qbx::camsim
