// One box connection: reads and logs the box's packets, applies its commands
// to the camera and sends the pushes as they fall due, until the box closes
// the connection, the connection fails or a stop is requested.
#pragma once

#include <cstdint>

#include "common/unique_fd.h"
#include "tools/camsim/box_packet_reader.h"
#include "tools/camsim/camera_model.h"
#include "tools/camsim/card_folder.h"
#include "tools/camsim/options.h"
#include "tools/camsim/push_builder.h"
#include "tools/camsim/push_schedule.h"
#include "tools/camsim/stream_writer.h"

namespace qbx::camsim {

// Milliseconds of a clock that only moves forward.
std::int64_t monotonic_ms();

class CameraSession {
 public:
  // The camera and its push counters outlive the connection; so does the
  // card folder, when there is one.
  CameraSession(UniqueFd connection, const Options& options, CameraModel& camera, PushBuilder& pushes,
                const CardFolder* card_folder);
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  void run();

 private:
  bool may_send(std::int64_t now_ms);
  // Each returns false when the connection is over.
  bool refuse();
  bool send_due_pushes(std::int64_t now_ms);
  bool read_from_box(std::int64_t now_ms);
  bool wait_for_box(std::int64_t now_ms);
  // Into the card folder first, so that a file logged is there.
  void log_media_events();

  UniqueFd connection_;
  const Options& options_;
  CameraModel& camera_;
  PushBuilder& pushes_;
  const CardFolder* card_folder_;
  std::int64_t connected_ms_;
  PushSchedule schedule_;
  StreamWriter writer_;
  BoxPacketReader reader_;
  bool silent_ = false;
};

}  // namespace qbx::camsim
