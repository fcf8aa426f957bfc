#include "daemon/control/camera_commands.h"

namespace qbx {

// No camera command is known yet.
void CameraCommands::handle_camera_command(const char*) {}

}  // namespace qbx
