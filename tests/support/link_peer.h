// The test's end of the daemon's packet link: a UDP socket on loopback,
// standing where packetpump would, that reads every datagram the daemon
// sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "daemon/camera/camera_link.h"
#include "tests/support/camera_packets.h"

namespace qbx::test {

class LinkPeer {
 public:
  // Opens `link` and becomes its peer; the data link is down until the test
  // brings it up.
  explicit LinkPeer(CameraLink& link);
  LinkPeer(const LinkPeer&) = delete;
  LinkPeer& operator=(const LinkPeer&) = delete;

  // The next datagram, or nothing after `timeout`.
  std::optional<Bytes> next_datagram(std::chrono::milliseconds timeout = std::chrono::seconds(1));
  // Every datagram since the last call as hex_text, in order, with
  // wait_text for each noted wait. A marker sent through the link closes the
  // list, so nothing the daemon sent before the call is missed.
  std::vector<std::string> sent_packets();
  // Notes a wait as a marker datagram, in the link's own sequence.
  void note_wait(std::chrono::milliseconds duration);
  // Datagrams read so far: the sequence number of the next one.
  int received() const { return received_; }

 private:
  void send_marker(std::uint8_t id, std::uint32_t value);

  CameraLink& link_;
  UniqueFd socket_;
  int received_ = 0;
};

}  // namespace qbx::test
