// What the camera operations ask of the media listing, which sits above them
// and is handed in by the start-up: a new listing once a recording or a shot
// may have added a file.
#pragma once

namespace qbx {

class MediaRefresh {
 public:
  virtual void request_media_listing() = 0;

 protected:
  ~MediaRefresh() = default;
};

}  // namespace qbx
