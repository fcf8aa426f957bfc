#include "fuzz/daemon_rig.h"

#include <cstring>
#include <string>

#include "common/text.h"
#include "daemon/viewer/json_command.h"

namespace qbx::fuzz {

bool CommandsAtOnce::submit(std::string_view, std::string_view text) {
  const std::string command(text);
  if (std::strcmp(JsonCommand(command.c_str()).cmd(), "restart") == 0) return true;
  handlers_.handle_json_command(command.c_str());
  return true;
}

DaemonRig::DaemonRig() {
  ConfigRecord& config = records.config_record();
  config.server_enabled = true;
  copy_text(config.server_host, kRelayHost);
  config.server_port = kRelayPort;
  link.init_camera_link();
  viewers.attach_relay(relay);
  relay.attach_command_port(port);
}

}  // namespace qbx::fuzz
