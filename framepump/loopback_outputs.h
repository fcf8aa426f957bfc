// The loopback copies of the stream: the local video copy on port 30000, the
// recording copy on port 3010 and the daemon's video port 5000, each in
// datagrams of a largest size. Two UDP sockets with 3,000,000-byte send and
// receive buffers: one for 30000 and 3010, one for 5000. Only StreamThread
// sends on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/shared_records.h"
#include "common/unique_fd.h"

namespace qbx::framepump {

inline constexpr std::size_t kLocalCopyDatagram = 60000;

class LoopbackOutputs {
 public:
  // Nothing when a socket cannot be created.
  static std::optional<LoopbackOutputs> open();

  // Sends the chunk to 127.0.0.1:30000 in datagrams of at most 60000 bytes;
  // each one also to 127.0.0.1:3010 while HudRecord byte 2680 is set at that
  // moment. False on the first failed send.
  bool send_local_copy(const std::uint8_t* chunk, std::size_t length, const HudRecord& hud) const;
  // Sends the chunk to 127.0.0.1:5000 in datagrams of at most
  // `max_datagram` bytes. False on the first failed send.
  bool send_to_daemon(const std::uint8_t* chunk, std::size_t length, std::size_t max_datagram) const;

 private:
  LoopbackOutputs(UniqueFd local, UniqueFd daemon) : local_(std::move(local)), daemon_(std::move(daemon)) {}

  UniqueFd local_;
  UniqueFd daemon_;
};

}  // namespace qbx::framepump
