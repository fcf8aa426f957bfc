// The packet link to the data receiver: camera packets in and out over
// loopback UDP.
#pragma once

#include "daemon/core/records.h"

namespace qbx {

class CameraLink {
 public:
  explicit CameraLink(Records& records) : records_(records) {}
  CameraLink(const CameraLink&) = delete;
  CameraLink& operator=(const CameraLink&) = delete;

  void init_camera_link();

 private:
  Records& records_;
};

}  // namespace qbx
