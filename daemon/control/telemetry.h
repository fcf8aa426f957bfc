// Decoding of the camera's pushes and the state of the data link.
#pragma once

#include "common/clock.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/motion_state.h"
#include "daemon/core/records.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class Telemetry {
 public:
  Telemetry(CameraLink& link, Records& records, CameraState& camera, MotionState& motion, ViewerLink& viewers,
            CameraOperations& operations, const Clock& clock)
      : link_(link),
        records_(records),
        camera_(camera),
        motion_(motion),
        viewers_(viewers),
        operations_(operations),
        clock_(clock) {}
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // Starts the thread that reads the packet link socket.
  void start_telemetry_thread();
  // Called by the status loop on every pass.
  void data_link_watchdog();

 private:
  CameraLink& link_;
  Records& records_;
  CameraState& camera_;
  MotionState& motion_;
  ViewerLink& viewers_;
  CameraOperations& operations_;
  const Clock& clock_;
};

}  // namespace qbx
