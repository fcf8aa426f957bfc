#include "daemon/core/status_messages.h"

#include <algorithm>
#include <cstring>

#include "common/relaxed.h"
#include "common/text.h"
#include "daemon/core/version.h"

namespace qbx {
namespace {

std::uint8_t bit(bool set, int position) {
  return static_cast<std::uint8_t>((set ? 1U : 0U) << position);
}

std::uint8_t box_flags(const ConfigRecord& config, const HudRecord& hud) {
  return static_cast<std::uint8_t>(
      bit(true, 0) | bit(load_relaxed(config.access_point_running), 1) |
      bit(load_relaxed(config.hdmi_enabled), 2) | bit(load_relaxed(config.internet_reachable), 3) |
      bit(load_relaxed(config.camera_connected), 4) | bit(load_relaxed(config.camera_disabled), 5) |
      bit((load_relaxed(hud.restart_flag) & 1U) != 0, 6) | bit((load_relaxed(hud.power_flag) & 1U) != 0, 7));
}

std::uint8_t output_flags(const ConfigRecord& config) {
  return static_cast<std::uint8_t>(
      bit(load_relaxed(config.udp_enabled), 0) | bit(load_relaxed(config.rtmp_enabled), 1) |
      bit(load_relaxed(config.mpegts_enabled), 2) | bit(load_relaxed(config.tcp_enabled), 3) |
      bit(load_relaxed(config.rtsp_enabled), 4));
}

}  // namespace

std::array<std::uint8_t, 27> build_link_message(const LinkStatus& link) {
  std::array<std::uint8_t, 27> message{};
  message[0] = 9;
  message[1] = static_cast<std::uint8_t>(link.quality);
  message[2] = static_cast<std::uint8_t>(link.quality_max);
  message[3] = static_cast<std::uint8_t>(link.signal);
  message[4] = static_cast<std::uint8_t>(link.frequency & 0xFF);
  message[5] = static_cast<std::uint8_t>((link.frequency >> 8) & 0xFF);
  if (link.has_ssid) {
    const auto ssid = text_of(link.ssid).substr(0, 19);
    std::memcpy(&message[6], ssid.data(), ssid.size());
  }
  return message;
}

StatusMessage7 build_box_state_message(const ConfigRecord& config, const HudRecord& hud,
                                       bool onboard_recording) {
  return {6,
          box_flags(config, hud),
          load_relaxed(hud.viewer_count),
          output_flags(config),
          static_cast<std::uint8_t>(bit(load_relaxed(config.focus_assistant_enabled), 0) |
                                    bit(onboard_recording, 1)),
          load_relaxed(hud.rc_input_state),
          0};
}

StatusMessage7 build_version_message() {
  return {11, kVersionMajor, kVersionMinor, kVersionPatch, 0, 0, 0};
}

// The media listing may be rewriting the name meanwhile.
MediaFileMessage build_media_file_message(const HudRecord& hud) {
  char file[sizeof hud.last_media_file];
  load_text_relaxed(hud.last_media_file, file);
  const auto name = text_of(file).substr(0, 38);
  MediaFileMessage message;
  message.bytes[0] = 18;
  message.bytes[1] = static_cast<std::uint8_t>(name.size());
  std::memcpy(&message.bytes[2], name.data(), name.size());
  message.length = 2 + name.size();
  return message;
}

}  // namespace qbx
