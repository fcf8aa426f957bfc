#include "daemon/camera/camera_link.h"

#include "common/log.h"

namespace qbx {

void CameraLink::init_camera_link() {
  log_line("Init data source\n");
}

}  // namespace qbx
