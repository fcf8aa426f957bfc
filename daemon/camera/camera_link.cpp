#include "daemon/camera/camera_link.h"

#include "common/log.h"

namespace qbx {

void CameraLink::init_camera_link() {
  log_line("Init data source\n");
}

}  // namespace qbx

namespace qbx {

// There is no packet link to send on yet.
void CameraLink::send_test_packet(const char*) {}

}  // namespace qbx
