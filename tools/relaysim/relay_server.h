// What the server does with each datagram. Frames ('B' first) from the box's
// address go to every known viewer; frames from anywhere else come from a
// viewer and go to the box. An auth answered with the session id, or an
// alive, gives the box's address. Everything goes out unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/clock.h"
#include "tools/relaysim/event_log.h"
#include "tools/relaysim/peer_address.h"
#include "tools/relaysim/relay_socket.h"
#include "tools/relaysim/viewer_table.h"

namespace qbx::relaysim {

struct RelaySettings {
  std::uint32_t session_id = 17;
  std::size_t max_viewers = 64;
  std::int32_t viewer_timeout_ms = 10000;
};

class RelayServer {
 public:
  RelayServer(DatagramOut& out, const Clock& clock, EventLog& log, const RelaySettings& settings);
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Forgets the viewers that fell silent first.
  void handle(std::span<const std::uint8_t> datagram, const PeerAddress& sender);
  // Forgets the viewers that fell silent; for the quiet spells between
  // datagrams.
  void sweep();

  const RelayCounts& counts() const { return counts_; }

 private:
  static bool is_registration_reply(std::span<const std::uint8_t> datagram);
  void handle_box_message(std::span<const std::uint8_t> datagram, const PeerAddress& sender);
  void take_box_address(const PeerAddress& box);
  void forward_to_viewers(std::span<const std::uint8_t> frame);
  void forward_to_box(std::span<const std::uint8_t> frame, const PeerAddress& viewer);

  DatagramOut& out_;
  EventLog& log_;
  const RelaySettings settings_;
  ViewerTable viewers_;
  std::optional<PeerAddress> box_;
  RelayCounts counts_;
  std::vector<PeerAddress> gone_;  // sweep()'s scratch, at most max_viewers
};

}  // namespace qbx::relaysim
