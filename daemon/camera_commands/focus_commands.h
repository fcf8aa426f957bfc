// The viewer command "focus": focus type, focus point, manual focus, the
// focus assistants and real-time autofocus.
#pragma once

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class FocusCommands {
 public:
  FocusCommands(CameraLink& link, CameraState& camera, CameraOperations& operations)
      : link_(link), camera_(camera), operations_(operations) {}
  FocusCommands(const FocusCommands&) = delete;
  FocusCommands& operator=(const FocusCommands&) = delete;

  void focus(const JsonCommand& command);

 private:
  void focus_type(std::string_view type);
  void focus_point(const JsonCommand& command);
  void manual_focus(const JsonCommand& command);
  void manual_focus_assistant(int on);
  void autofocus_assistant(int on);
  void realtime_autofocus(int value);

  CameraLink& link_;
  CameraState& camera_;
  CameraOperations& operations_;
};

}  // namespace qbx
