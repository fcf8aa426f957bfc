// Fetches the name of the camera's newest media file.
#pragma once

#include <atomic>

#include "daemon/camera/media_refresh.h"
#include "daemon/state/records.h"

namespace qbx {

class MediaListing final : public MediaRefresh {
 public:
  explicit MediaListing(Records& records) : records_(records) {}
  MediaListing(const MediaListing&) = delete;
  MediaListing& operator=(const MediaListing&) = delete;

  void start_media_listing();
  // Asks for the camera's media to be listed again (after a recording or a
  // shot); the listing worker looks at the request once a second.
  void request_media_listing() override { refresh_requested_.store(true, std::memory_order_relaxed); }
  bool media_listing_requested() const { return refresh_requested_.load(std::memory_order_relaxed); }

 private:
  Records& records_;
  std::atomic<bool> refresh_requested_{false};
};

}  // namespace qbx
