#include "daemon/core/command_lanes.h"

#include <string_view>

namespace qbx {

// "cmd" and "name" are compared as written, as their handlers compare them.
CommandLane command_lane(const JsonCommand& command) {
  const std::string_view cmd = command.cmd();
  // iwlist takes seconds, up to its time limit.
  const bool scan = cmd == "wlan" && std::string_view(command.param()) == "scan";
  // The display is given a second to settle.
  const bool hdmi_mode = cmd == "updateparam" && std::string_view(command.member("name")) == "hdmimode";
  // Button sequences of up to 4.2 s.
  const bool playback = cmd == "playback";
  return scan || hdmi_mode || playback ? CommandLane::Slow : CommandLane::Quick;
}

}  // namespace qbx
