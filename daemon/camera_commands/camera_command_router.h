// Hands each of the viewers' JSON camera commands to the branch that knows
// it; the rest are ignored. Every text a viewer (or a sibling process
// through the HUD record) sends comes here after the system commands have
// seen it.
#pragma once

#include "common/command_pause.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera/motion_state.h"
#include "daemon/camera_commands/exposure_commands.h"
#include "daemon/camera_commands/focus_commands.h"
#include "daemon/camera_commands/gimbal_commands.h"
#include "daemon/camera_commands/image_commands.h"
#include "daemon/camera_commands/maintenance_commands.h"
#include "daemon/camera_commands/playback_commands.h"
#include "daemon/camera_commands/shooting_commands.h"
#include "daemon/camera_commands/video_commands.h"
#include "daemon/state/records.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class CameraCommandRouter {
 public:
  // `pause` is how the playback commands wait between their button reports.
  CameraCommandRouter(CameraLink& link, Records& records, CameraState& camera, MotionState& motion,
                      CameraOperations& operations, Gimbal& gimbal,
                      const CommandPause& pause = sleeping_pause());
  CameraCommandRouter(const CameraCommandRouter&) = delete;
  CameraCommandRouter& operator=(const CameraCommandRouter&) = delete;

  // Acts on the commands it knows and ignores the rest; runs on the thread
  // of the command, which the playback and shot commands block for a while.
  void handle_camera_command(const char* json_text);

 private:
  void dispatch(const JsonCommand& command);

  ImageCommands image_;
  ExposureCommands exposure_;
  FocusCommands focus_;
  VideoCommands video_;
  ShootingCommands shooting_;
  GimbalCommands gimbal_;
  MaintenanceCommands maintenance_;
  PlaybackCommands playback_;
};

}  // namespace qbx
