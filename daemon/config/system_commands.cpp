#include "daemon/config/system_commands.h"

namespace qbx {

// No system command is known yet.
void SystemCommands::handle_system_command(const char*) {}

}  // namespace qbx
