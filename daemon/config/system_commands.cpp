#include "daemon/config/system_commands.h"

namespace qbx {

void SystemCommands::handle_system_command(const char*) {}

}  // namespace qbx
