// The camera's control port, played by the test itself: a TCP server on
// the camera's control address inside the camera rig's network namespace
// (see camera_rig.h), which packetpump reaches over the rig's real link.
// The test writes the camera's bytes cut exactly as it wants them and reads
// what the box writes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace qbx::test {

class ScriptedCamera {
 public:
  // Listens on 192.168.1.2:`port` in the rig's namespace; listening() is
  // false when the rig is not up or the port cannot be had.
  explicit ScriptedCamera(std::uint16_t port = 5678);

  bool listening() const { return static_cast<bool>(listener_); }
  // Waits for the box to connect.
  bool accept(std::chrono::milliseconds timeout);
  bool connected() const { return static_cast<bool>(connection_); }
  int connection() const { return connection_.get(); }

  // Writes `bytes` into the connection as one write when the socket has
  // room (no-delay, so a small write leaves as one segment).
  bool send(std::string_view bytes) const;

  // What the box has written so far, as far as the calls below have read it.
  const std::string& received() const { return received_; }
  // Reads what has arrived, waiting at most `timeout` for something; the
  // bytes read this time, or nothing on time-out or end of connection.
  std::optional<std::string> receive(std::chrono::milliseconds timeout);
  // Reads until received() holds `bytes`.
  bool wait_for_received(std::string_view bytes, std::chrono::milliseconds timeout);
  // Reads until the box closes or resets the connection.
  bool wait_for_close(std::chrono::milliseconds timeout);
  void close() { connection_.reset(); }

 private:
  UniqueFd listener_;
  UniqueFd connection_;
  std::string received_;
  bool closed_by_box_ = false;
};

}  // namespace qbx::test
