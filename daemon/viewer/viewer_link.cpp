#include "daemon/viewer/viewer_link.h"

#include "common/relaxed.h"

namespace qbx {

// The registry and the frame fan-out come with the viewer protocol; until
// then there is nobody to send to.
void ViewerLink::send_to_viewers(const std::uint8_t*, std::size_t, int) {}

void ViewerLink::send_status7(std::uint8_t type, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                              std::uint8_t b4, std::uint8_t b5, std::uint8_t b6) {
  const std::uint8_t message[7] = {type, b1, b2, b3, b4, b5, b6};
  send_to_viewers(message, sizeof message, 0);
}

void ViewerLink::send_status7w(std::uint8_t type, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3) {
  send_status7(type, static_cast<std::uint8_t>(w1), static_cast<std::uint8_t>(w1 >> 8),
               static_cast<std::uint8_t>(w2), static_cast<std::uint8_t>(w2 >> 8),
               static_cast<std::uint8_t>(w3), static_cast<std::uint8_t>(w3 >> 8));
}

void ViewerLink::sweep_clients() {
  store_relaxed(records_.hud_record().viewer_count, 0);
}

}  // namespace qbx
