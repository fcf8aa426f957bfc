// The camera's memory card: the media files in "100MEDIA", numbered
// DJI_0001, DJI_0002, ... in the order they are written, and the space they
// take. A file is written when its shot or recording ends. What changes is
// also kept as events, for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx::camsim {

enum class MediaKind : std::uint8_t { Photo, RawPhoto, Video };

struct MediaFile {
  std::string name;  // "100MEDIA/DJI_0001.JPG"
  MediaKind kind;
  std::uint32_t size_mb;
  std::uint32_t seconds;  // videos: their length
};

struct MediaEvent {
  enum class Kind : std::uint8_t { Written, Deleted };
  Kind kind;
  std::string name;
  bool operator==(const MediaEvent&) const = default;
};

class MediaCard {
 public:
  static constexpr std::uint32_t kCapacityMb = 29800;
  static constexpr std::uint32_t kPhotoMb = 6;
  static constexpr std::uint32_t kRawPhotoMb = 24;
  static constexpr std::int64_t kVideoMsPerMb = 100;  // 10 MB a second

  // One photo in the photo format (0 RAW, 1 JPG, 2 JPG and RAW under one
  // number); false, and nothing written, when it does not fit.
  bool write_photo(std::uint8_t photo_format);
  // A video of `recorded_ms`; it gets whatever room is left.
  void write_video(std::int64_t recorded_ms);
  // The files at `indexes` (positions in files(), any order); the others
  // keep their names.
  void remove(const std::vector<std::size_t>& indexes);
  void format();

  const std::vector<MediaFile>& files() const { return files_; }
  std::uint32_t free_mb() const;
  // The events since the last call.
  std::vector<MediaEvent> take_events();

 private:
  void write(MediaKind kind, std::uint32_t number, std::uint32_t size_mb, std::uint32_t seconds);

  std::vector<MediaFile> files_;
  std::uint32_t next_number_ = 1;
  std::vector<MediaEvent> events_;
};

// Megabytes that `recorded_ms` of video take.
std::uint32_t video_mb(std::int64_t recorded_ms);

}  // namespace qbx::camsim
