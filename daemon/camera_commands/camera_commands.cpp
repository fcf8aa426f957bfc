#include "daemon/camera_commands/camera_commands.h"

#include <string_view>

namespace qbx {

CameraCommands::CameraCommands(CameraLink& link, Records& records, CameraState& camera, MotionState& motion,
                               CameraOperations& operations, Gimbal& gimbal, const CommandPause& pause)
    : image_(link, records, operations),
      exposure_(link, operations),
      focus_(link, camera, operations),
      video_(link, operations),
      shooting_(link, camera, operations),
      gimbal_(link, motion, operations, gimbal),
      maintenance_(link, camera, operations),
      playback_(link, records, pause) {}

void CameraCommands::handle_camera_command(const char* json_text) {
  const JsonCommand command(json_text);
  dispatch(command);
}

// The commands in the order they are compared; "cmd" is compared as it is
// written, so "Camera" is no command.
void CameraCommands::dispatch(const JsonCommand& command) {
  using Branch = void (*)(CameraCommands&, const JsonCommand&);
  struct Route {
    std::string_view cmd;
    Branch run;
  };
  static constexpr Route kRoutes[] = {
      {"camera", [](CameraCommands& c, const JsonCommand& j) { c.image_.camera(j); }},
      {"horizont", [](CameraCommands& c, const JsonCommand& j) { c.gimbal_.horizon(j); }},
      {"exposure", [](CameraCommands& c, const JsonCommand& j) { c.exposure_.exposure(j); }},
      {"focus", [](CameraCommands& c, const JsonCommand& j) { c.focus_.focus(j); }},
      {"position", [](CameraCommands& c, const JsonCommand& j) { c.gimbal_.position(j); }},
      {"zoom", [](CameraCommands& c, const JsonCommand& j) { c.gimbal_.zoom(j); }},
      {"orientation", [](CameraCommands& c, const JsonCommand& j) { c.gimbal_.orientation(j); }},
      {"scenemode", [](CameraCommands& c, const JsonCommand& j) { c.gimbal_.scene_mode(j); }},
      {"pitch", [](CameraCommands& c, const JsonCommand& j) { c.gimbal_.pitch(j); }},
      {"color", [](CameraCommands& c, const JsonCommand& j) { c.image_.color(j); }},
      {"scene", [](CameraCommands& c, const JsonCommand& j) { c.image_.scene(j); }},
      {"wb", [](CameraCommands& c, const JsonCommand& j) { c.image_.white_balance(j); }},
      {"shot", [](CameraCommands& c, const JsonCommand& j) { c.shooting_.shot(j); }},
      {"stopshot", [](CameraCommands& c, const JsonCommand& j) { c.shooting_.stop_shot(j); }},
      {"shotmode", [](CameraCommands& c, const JsonCommand& j) { c.shooting_.photo_format(j); }},
      {"shottype", [](CameraCommands& c, const JsonCommand& j) { c.shooting_.shot_type(j); }},
      {"record", [](CameraCommands& c, const JsonCommand& j) { c.shooting_.record(j); }},
      {"hystogram", [](CameraCommands& c, const JsonCommand& j) { c.image_.histogram(j); }},
      {"video_mode", [](CameraCommands& c, const JsonCommand& j) { c.exposure_.image_mode(j); }},
      {"shutter", [](CameraCommands& c, const JsonCommand& j) { c.exposure_.shutter(j); }},
      {"aperture", [](CameraCommands& c, const JsonCommand& j) { c.exposure_.aperture(j); }},
      {"iso", [](CameraCommands& c, const JsonCommand& j) { c.exposure_.iso(j); }},
      {"ev", [](CameraCommands& c, const JsonCommand& j) { c.exposure_.ev(j); }},
      {"video_resolution", [](CameraCommands& c, const JsonCommand& j) { c.video_.resolution(j); }},
      {"video_aspect", [](CameraCommands& c, const JsonCommand& j) { c.video_.aspect_ratio(j); }},
      {"video_std", [](CameraCommands& c, const JsonCommand& j) { c.video_.video_standard(j); }},
      {"antiflicker", [](CameraCommands& c, const JsonCommand& j) { c.video_.anti_flicker(j); }},
      {"calibratefocus", [](CameraCommands& c, const JsonCommand& j) { c.maintenance_.calibrate_focus(j); }},
      {"formatmicrosd", [](CameraCommands& c, const JsonCommand& j) { c.maintenance_.format_microsd(j); }},
      {"formatssd", [](CameraCommands& c, const JsonCommand& j) { c.maintenance_.format_ssd(j); }},
      {"zoomadjustedsmoothtrack",
       [](CameraCommands& c, const JsonCommand& j) { c.gimbal_.zoom_adjusted_smooth_track(j); }},
      {"time", [](CameraCommands& c, const JsonCommand& j) { c.maintenance_.camera_time(j); }},
      {"power", [](CameraCommands& c, const JsonCommand& j) { c.maintenance_.power(j); }},
      {"resetcamera", [](CameraCommands& c, const JsonCommand& j) { c.maintenance_.reset_camera(j); }},
      {"wifi", [](CameraCommands& c, const JsonCommand& j) { c.maintenance_.wifi(j); }},
      {"playback", [](CameraCommands& c, const JsonCommand& j) { c.playback_.playback(j); }},
  };
  const std::string_view cmd = command.cmd();
  for (const Route& route : kRoutes) {
    if (route.cmd == cmd) {
      route.run(*this, command);
      return;
    }
  }
}

}  // namespace qbx
