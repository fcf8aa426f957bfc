// The transcoder's H.264 byte stream, read from its pipe and sent on to the
// daemon's transcode input in datagrams no longer than that input takes.
// The daemon relays chunks that start anywhere in a NAL unit, as the
// camera's, so a cut may fall anywhere.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "box/qbxoutputs/loopback_ports.h"
#include "common/unique_fd.h"

namespace qbx::outputs {

class TranscodeRelay {
 public:
  explicit TranscodeRelay(std::uint16_t port = loopback_port::kTranscodedOutput);

  bool ready() const { return static_cast<bool>(socket_); }
  // Sends on what the pipe holds now; false once it has ended.
  bool relay(int pipe_fd);

 private:
  UniqueFd socket_;
  sockaddr_in to_{};
  std::array<char, loopback_port::kMaxTranscodedDatagram> buffer_{};
};

}  // namespace qbx::outputs
