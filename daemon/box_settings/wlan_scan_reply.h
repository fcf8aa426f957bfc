// The answer to a viewer's Wi-Fi scan: one channel-0 message of JSON that
// lists the network names found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/viewer_frame.h"

namespace qbx {

// {"cmd":"wlanscan","param":PARAM,"value":NAMES} with both texts as JSON
// strings. `names` is the scan's comma-separated list; the reply keeps as
// many whole names from its start as fit in `limit` bytes.
std::string wlan_scan_reply(std::string_view param, std::string_view names,
                            std::size_t limit = kMaxFramePayload);

}  // namespace qbx
