#include "tools/qbxview/box_commands.h"

#include <algorithm>

#include "common/viewer_frame.h"

namespace qbx::qbxview {
namespace {

Frame frame_with(const std::uint8_t* payload, std::size_t size) {
  std::uint8_t buffer[kMaxFrameSize];
  const std::size_t length = build_viewer_frame(buffer, FrameHeader{Channel::Status, 0, 0}, payload,
                                                std::min(size, kMaxFramePayload));
  return Frame(buffer, buffer + length);
}

Frame frame_with(std::initializer_list<std::uint8_t> payload) {
  return frame_with(payload.begin(), payload.size());
}

std::uint8_t sub_command(ViewerCommand command) {
  return static_cast<std::uint8_t>(command);
}

std::uint8_t low_byte(std::int16_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

std::uint8_t high_byte(std::int16_t value) {
  return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

Frame frame_of(const JsonCommand& command) {
  return frame_with(reinterpret_cast<const std::uint8_t*>(command.text.data()), command.text.size());
}

// The box reads a third value at bytes 6-7 that no gimbal operation uses.
Frame frame_of(const GimbalCommand& command) {
  return frame_with({sub_command(ViewerCommand::Gimbal), command.kind, low_byte(command.first),
                     high_byte(command.first), low_byte(command.second), high_byte(command.second), 0, 0});
}

Frame frame_of(const LocalVideoCommand& command) {
  return frame_with({sub_command(ViewerCommand::LocalVideo), static_cast<std::uint8_t>(command.on ? 1 : 0)});
}

}  // namespace

Frame registration_frame(bool only_data) {
  return frame_with({sub_command(ViewerCommand::Register), static_cast<std::uint8_t>(only_data ? 1 : 0)});
}

Frame unregistration_frame() {
  return frame_with({sub_command(ViewerCommand::Unregister)});
}

Frame command_frame(const BoxCommand& command) {
  return std::visit([](const auto& c) { return frame_of(c); }, command);
}

}  // namespace qbx::qbxview
