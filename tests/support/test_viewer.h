// A viewer for tests: one UDP socket that registers with the box and reads
// the frames it sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/sockets.h"

namespace qbx::test {

struct ReceivedFrame {
  std::uint8_t channel = 0;
  std::uint32_t sequence = 0;
  std::uint16_t session = 0;
  std::string header;   // the 12 header bytes as they came
  std::string payload;  // for channel 0: the status message, type byte first

  int type() const { return payload.empty() ? -1 : static_cast<std::uint8_t>(payload[0]); }
};

// A frame to the box: the 12-byte header ('B', channel 0, zeros) and the
// payload.
std::string viewer_frame(std::string_view payload);

class TestViewer {
 public:
  explicit TestViewer(Endpoint box = {"127.0.0.1", 4242});
  // A viewer on a socket made elsewhere, e.g. in the camera rig.
  TestViewer(Endpoint box, UniqueFd socket);

  std::uint16_t port() const { return port_; }
  int fd() const { return socket_.get(); }

  void send(std::string_view datagram) const;
  void register_viewer(bool only_data = false) const;
  void unregister() const;

  // Waits for the one-byte registration reply; frames the box sends to the
  // new slot may come first and are skipped.
  bool wait_for_reply(std::chrono::milliseconds timeout) const;
  // The next datagram as it came; nothing on time-out.
  std::optional<std::string> next_datagram(std::chrono::milliseconds timeout) const;
  // The next frame, skipping datagrams that are no frames (the one-byte
  // registration reply).
  std::optional<ReceivedFrame> next_frame(std::chrono::milliseconds timeout) const;
  // The next channel-0 message of the given type, skipping others.
  std::optional<ReceivedFrame> next_message(int type, std::chrono::milliseconds timeout) const;
  // Every datagram that arrives within `duration`.
  std::vector<std::string> datagrams_for(std::chrono::milliseconds duration) const;
  // Every frame that arrives within `duration`.
  std::vector<ReceivedFrame> frames_for(std::chrono::milliseconds duration) const;

 private:
  Endpoint box_;
  UniqueFd socket_;
  std::uint16_t port_ = 0;
};

std::optional<ReceivedFrame> parse_frame(std::string_view datagram);

}  // namespace qbx::test
