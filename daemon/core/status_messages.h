// The status messages that the status loop sends to every viewer on each
// pass: 9 camera Wi-Fi link, 6 box state, 11 software version and 18 last
// camera media file. Each starts with its type byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/shared_records.h"
#include "daemon/media/wifi_utils.h"

namespace qbx {

using StatusMessage7 = std::array<std::uint8_t, 7>;

std::array<std::uint8_t, 27> build_link_message(const LinkStatus& link);
StatusMessage7 build_box_state_message(const ConfigRecord& config, const HudRecord& hud,
                                       bool onboard_recording);
StatusMessage7 build_version_message();

struct MediaFileMessage {
  std::array<std::uint8_t, 40> bytes{};
  std::size_t length = 0;
};
MediaFileMessage build_media_file_message(const HudRecord& hud);

}  // namespace qbx
