// The remote viewers the server knows: each from its first frame on until it
// has been silent for the time-out. At most `capacity` of them, so that frames
// from ever new addresses cannot grow the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/clock.h"
#include "tools/relaysim/peer_address.h"

namespace qbx::relaysim {

class ViewerTable {
 public:
  struct Viewer {
    PeerAddress address;
    std::int32_t last_seen_ms = 0;
  };
  enum class Seen { Joined, Renewed, Refused };

  ViewerTable(const Clock& clock, std::size_t capacity, std::int32_t timeout_ms);
  ViewerTable(const ViewerTable&) = delete;
  ViewerTable& operator=(const ViewerTable&) = delete;

  // A frame from `address`: a known viewer is renewed, a new one joins while
  // there is room.
  Seen saw(const PeerAddress& address);
  // False if it was not known.
  bool forget(const PeerAddress& address);
  // Forgets every viewer silent for the time-out and appends it to `gone`.
  void sweep(std::vector<PeerAddress>& gone);

  std::span<const Viewer> viewers() const { return viewers_; }

 private:
  const Clock& clock_;
  const std::size_t capacity_;
  const std::int32_t timeout_ms_;
  std::vector<Viewer> viewers_;  // in joining order
};

}  // namespace qbx::relaysim
