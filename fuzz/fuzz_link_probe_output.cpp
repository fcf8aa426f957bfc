// What the link status tool prints, read in the pieces the daemon reads it
// in: each piece a JSON object whose members fill the link state. The state
// must stay a state: a terminated SSID within its field.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "daemon/media/wifi_utils.h"
#include "fuzz/tool_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qbx::LinkStatus status;
  qbx::fuzz::for_each_piece(data, size, qbx::kLinkStatusLineSize, [&](const char* line, std::size_t) {
    qbx::read_link_status_line(line, status);
    if (strnlen(status.ssid, sizeof status.ssid) == sizeof status.ssid) __builtin_trap();
  });
  return 0;
}
