#include "common/pump_start.h"

#include <unistd.h>

#include "common/log.h"
#include "common/relaxed.h"
#include "common/route_pinning.h"

namespace qbx {

HudRecord* start_pump(const char* interface, const char* camera_address) {
  HudRecord* hud = open_hud_record();
  if (hud == nullptr) return nullptr;
  if (camera_disabled(*hud)) {
    out_line("camera disabled\n");
    return nullptr;
  }
  out_line("using interface %s\n", interface);
  pin_camera_route(interface, camera_address);
  return hud;
}

bool camera_disabled(const HudRecord& hud) {
  return load_relaxed(hud.camera_disabled) != 0;
}

void end_process(int code) {
  _exit(code);
}

}  // namespace qbx
