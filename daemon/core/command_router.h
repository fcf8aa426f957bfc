// Hands the commands of viewers and sibling processes to the daemon's
// services.
#pragma once

#include "daemon/box_settings/system_commands.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera_commands/camera_command_router.h"
#include "daemon/core/command_lanes.h"
#include "daemon/viewer/command_handlers.h"

namespace qbx {

class CommandRouter final : public CommandHandlers {
 public:
  CommandRouter(CameraLink& camera_link, Gimbal& gimbal, SystemCommands& system, CameraCommandRouter& camera)
      : camera_link_(camera_link), gimbal_(gimbal), system_(system), camera_(camera) {}

  void send_test_packet(const char* frame_text) override { camera_link_.send_test_packet(frame_text); }
  void gimbal_command(int kind, std::int16_t first, std::int16_t second) override {
    gimbal_.gimbal_command(kind, first, second);
  }
  void handle_json_command(const char* text) override {
    system_.handle_system_command(text);
    camera_.handle_camera_command(text);
  }
  CommandLane json_command_lane(const char* text) override { return command_lane(JsonCommand(text)); }

 private:
  CameraLink& camera_link_;
  Gimbal& gimbal_;
  SystemCommands& system_;
  CameraCommandRouter& camera_;
};

}  // namespace qbx
