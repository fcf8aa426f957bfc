// Fetches the name of the camera's newest media file.
#pragma once

#include "daemon/core/records.h"

namespace qbx {

class MediaListing {
 public:
  explicit MediaListing(Records& records) : records_(records) {}
  MediaListing(const MediaListing&) = delete;
  MediaListing& operator=(const MediaListing&) = delete;

  void start_media_listing();

 private:
  Records& records_;
};

}  // namespace qbx
