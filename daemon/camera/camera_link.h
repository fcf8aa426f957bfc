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
  // A viewer's raw test frame: printed, and sent while the data link is up.
  void send_test_packet(const char* frame_text);

 private:
  Records& records_;
};

}  // namespace qbx
