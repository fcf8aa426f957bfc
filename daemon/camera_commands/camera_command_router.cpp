#include "daemon/camera_commands/camera_command_router.h"

#include <string_view>

namespace qbx {

CameraCommandRouter::CameraCommandRouter(CameraLink& link, Records& records, CameraState& camera,
                                         MotionState& motion, CameraOperations& operations, Gimbal& gimbal,
                                         const CommandPause& pause)
    : image_(link, records, operations),
      exposure_(link, operations),
      focus_(link, camera, operations),
      video_(link, operations),
      shooting_(link, camera, operations),
      gimbal_(link, motion, operations, gimbal),
      maintenance_(link, camera, operations),
      playback_(link, records, pause) {}

void CameraCommandRouter::handle_camera_command(const char* json_text) {
  const JsonCommand command(json_text);
  dispatch(command);
}

// The commands in the order they are compared; "cmd" is compared as it is
// written, so "Camera" is no command.
void CameraCommandRouter::dispatch(const JsonCommand& command) {
  using Branch = void (*)(CameraCommandRouter&, const JsonCommand&);
  struct Route {
    std::string_view cmd;
    Branch run;
  };
  static constexpr Route kRoutes[] = {
      {"camera", [](CameraCommandRouter& c, const JsonCommand& j) { c.image_.camera(j); }},
      {"horizont", [](CameraCommandRouter& c, const JsonCommand& j) { c.gimbal_.horizon(j); }},
      {"exposure", [](CameraCommandRouter& c, const JsonCommand& j) { c.exposure_.exposure(j); }},
      {"focus", [](CameraCommandRouter& c, const JsonCommand& j) { c.focus_.focus(j); }},
      {"position", [](CameraCommandRouter& c, const JsonCommand& j) { c.gimbal_.position(j); }},
      {"zoom", [](CameraCommandRouter& c, const JsonCommand& j) { c.gimbal_.zoom(j); }},
      {"orientation", [](CameraCommandRouter& c, const JsonCommand& j) { c.gimbal_.orientation(j); }},
      {"scenemode", [](CameraCommandRouter& c, const JsonCommand& j) { c.gimbal_.scene_mode(j); }},
      {"pitch", [](CameraCommandRouter& c, const JsonCommand& j) { c.gimbal_.pitch(j); }},
      {"color", [](CameraCommandRouter& c, const JsonCommand& j) { c.image_.color(j); }},
      {"scene", [](CameraCommandRouter& c, const JsonCommand& j) { c.image_.scene(j); }},
      {"wb", [](CameraCommandRouter& c, const JsonCommand& j) { c.image_.white_balance(j); }},
      {"shot", [](CameraCommandRouter& c, const JsonCommand& j) { c.shooting_.shot(j); }},
      {"stopshot", [](CameraCommandRouter& c, const JsonCommand& j) { c.shooting_.stop_shot(j); }},
      {"shotmode", [](CameraCommandRouter& c, const JsonCommand& j) { c.shooting_.photo_format(j); }},
      {"shottype", [](CameraCommandRouter& c, const JsonCommand& j) { c.shooting_.shot_type(j); }},
      {"record", [](CameraCommandRouter& c, const JsonCommand& j) { c.shooting_.record(j); }},
      {"hystogram", [](CameraCommandRouter& c, const JsonCommand& j) { c.image_.histogram(j); }},
      {"video_mode", [](CameraCommandRouter& c, const JsonCommand& j) { c.exposure_.image_mode(j); }},
      {"shutter", [](CameraCommandRouter& c, const JsonCommand& j) { c.exposure_.shutter(j); }},
      {"aperture", [](CameraCommandRouter& c, const JsonCommand& j) { c.exposure_.aperture(j); }},
      {"iso", [](CameraCommandRouter& c, const JsonCommand& j) { c.exposure_.iso(j); }},
      {"ev", [](CameraCommandRouter& c, const JsonCommand& j) { c.exposure_.ev(j); }},
      {"video_resolution", [](CameraCommandRouter& c, const JsonCommand& j) { c.video_.resolution(j); }},
      {"video_aspect", [](CameraCommandRouter& c, const JsonCommand& j) { c.video_.aspect_ratio(j); }},
      {"video_std", [](CameraCommandRouter& c, const JsonCommand& j) { c.video_.video_standard(j); }},
      {"antiflicker", [](CameraCommandRouter& c, const JsonCommand& j) { c.video_.anti_flicker(j); }},
      {"calibratefocus",
       [](CameraCommandRouter& c, const JsonCommand& j) { c.maintenance_.calibrate_focus(j); }},
      {"formatmicrosd",
       [](CameraCommandRouter& c, const JsonCommand& j) { c.maintenance_.format_microsd(j); }},
      {"formatssd", [](CameraCommandRouter& c, const JsonCommand& j) { c.maintenance_.format_ssd(j); }},
      {"zoomadjustedsmoothtrack",
       [](CameraCommandRouter& c, const JsonCommand& j) { c.gimbal_.zoom_adjusted_smooth_track(j); }},
      {"time", [](CameraCommandRouter& c, const JsonCommand& j) { c.maintenance_.camera_time(j); }},
      {"power", [](CameraCommandRouter& c, const JsonCommand& j) { c.maintenance_.power(j); }},
      {"resetcamera", [](CameraCommandRouter& c, const JsonCommand& j) { c.maintenance_.reset_camera(j); }},
      {"wifi", [](CameraCommandRouter& c, const JsonCommand& j) { c.maintenance_.wifi(j); }},
      {"playback", [](CameraCommandRouter& c, const JsonCommand& j) { c.playback_.playback(j); }},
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
