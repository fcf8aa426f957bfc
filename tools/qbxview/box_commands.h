// The commands a viewer sends to the box and the frames that carry them:
// a 12-byte header ('B', channel 0, the rest zero) and the command payload,
// whose first byte is the sub-command.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qbx::qbxview {

struct JsonCommand {
  std::string text;  // the whole payload, starting with '{'
};

struct GimbalCommand {
  std::uint8_t kind = 0;
  std::int16_t first = 0;
  std::int16_t second = 0;
};

struct LocalVideoCommand {
  bool on = false;
};

using BoxCommand = std::variant<JsonCommand, GimbalCommand, LocalVideoCommand>;

using Frame = std::vector<std::uint8_t>;

Frame registration_frame(bool only_data);
Frame unregistration_frame();
Frame command_frame(const BoxCommand& command);

}  // namespace qbx::qbxview
