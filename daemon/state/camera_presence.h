// Whether a camera is connected, as the box acts on it: the config record's
// camera_connected and IP forwarding, which the box offers only while no
// camera is connected. The data link and the video link both switch it.
#pragma once

#include <mutex>

#include "daemon/state/records.h"

namespace qbx {

class CameraPresence {
 public:
  explicit CameraPresence(Records& records) : records_(records) {}
  CameraPresence(const CameraPresence&) = delete;
  CameraPresence& operator=(const CameraPresence&) = delete;

  // Stores the state in the record and switches forwarding to match.
  void set_connected(bool connected);

 private:
  Records& records_;
  // Held across the record and the forwarding write, so that of two switches
  // from different links the later one decides both. The callers hold their
  // own transition locks around it; it takes no other lock.
  std::mutex switch_mutex_;
};

}  // namespace qbx
