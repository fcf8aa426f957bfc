/*
 * Keeps a capacity-bounded list of viewers, stamping each with the clock's time whenever saw is
 * called and removing it either through forget or when sweep finds its stamp at least the time-out
 * old.
 */
#include "tools/relaysim/viewer_table.h"

#include <algorithm>

namespace qbx::relaysim {

ViewerTable::ViewerTable(const Clock& clock, std::size_t capacity, std::int32_t timeout_ms)
    : clock_(clock), capacity_(capacity), timeout_ms_(timeout_ms) {
  viewers_.reserve(capacity);
}

ViewerTable::Seen ViewerTable::saw(const PeerAddress& address) {
  const std::int32_t now = clock_.now_ms();
  const auto known = std::ranges::find(viewers_, address, &Viewer::address);
  if (known != viewers_.end()) {
    known->last_seen_ms = now;
    return Seen::Renewed;
  }
  // Only new addresses hit the limit; known viewers are still renewed when the table is full.
  if (viewers_.size() >= capacity_) return Seen::Refused;
  viewers_.push_back({address, now});
  return Seen::Joined;
}

bool ViewerTable::forget(const PeerAddress& address) {
  return std::erase_if(viewers_, [&](const Viewer& viewer) { return viewer.address == address; }) != 0;
}

void ViewerTable::sweep(std::vector<PeerAddress>& gone) {
  const std::int32_t now = clock_.now_ms();
  std::erase_if(viewers_, [&](const Viewer& viewer) {
    // A viewer silent for exactly timeout_ms is already dropped.
    const bool silent = elapsed_ms(now, viewer.last_seen_ms) >= timeout_ms_;
    if (silent) gone.push_back(viewer.address);
    return silent;
  });
}

}  // namespace qbx::relaysim
