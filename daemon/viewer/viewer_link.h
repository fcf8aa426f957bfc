// The viewers' side of the daemon: the registry of viewers and the fan-out of
// status, video and audio frames to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/clock.h"
#include "daemon/core/records.h"

namespace qbx {

class ViewerLink {
 public:
  ViewerLink(Records& records, const Clock& clock) : records_(records), clock_(clock) {}
  ViewerLink(const ViewerLink&) = delete;
  ViewerLink& operator=(const ViewerLink&) = delete;

  // type 0: a channel-0 message; 1: video; 2: audio.
  void send_to_viewers(const std::uint8_t* payload, std::size_t length, int type);
  void send_status7(std::uint8_t type, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                    std::uint8_t b4, std::uint8_t b5, std::uint8_t b6);
  void send_status7w(std::uint8_t type, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3);
  // Drops viewers that stopped registering and publishes the viewer count.
  void sweep_clients();

 private:
  Records& records_;
  const Clock& clock_;
};

}  // namespace qbx
