// The packet link to packetpump: camera packets in and out as datagrams on
// 127.0.0.1:5001. Every packet the daemon sends leaves through
// send_camera_packet, which numbers and seals it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/log.h"
#include "common/unique_fd.h"
#include "daemon/state/records.h"

namespace qbx {

class CameraLink {
 public:
  static constexpr std::uint16_t kPort = 5001;
  static constexpr std::size_t kTestFrameBytes = 100;
  static constexpr long kPauseAfterSendUs = 5;

  explicit CameraLink(Records& records) : records_(records) {}
  CameraLink(const CameraLink&) = delete;
  CameraLink& operator=(const CameraLink&) = delete;

  // Opens the socket and resets the link's fields of the HUD record.
  void init_camera_link();

  // Writes the sequence number and the CRC-16 into `packet` (bytes 0-5 and
  // 8 up to the CRC already filled) and sends it to the peer.
  void send_camera_packet(std::uint8_t* packet, std::size_t length);
  // A viewer's raw test frame: printed (a few a second), and sent while the
  // data link is up.
  void send_test_packet(const char* frame_text);

  // True while the camera's pushes arrive; callers check it before each
  // packet. Written by the telemetry side.
  bool data_link_up() const { return data_link_up_.load(std::memory_order_relaxed); }
  void set_data_link_up(bool up) { data_link_up_.store(up, std::memory_order_relaxed); }

  // The sender of the latest datagram, to which every packet goes.
  void set_peer(const sockaddr_in& peer);
  sockaddr_in peer() const;
  int socket() const { return socket_.get(); }

 private:
  void open_socket();
  void reset_hud_fields();

  Records& records_;
  UniqueFd socket_;
  std::atomic<std::uint8_t> sequence_{0};
  std::atomic<bool> data_link_up_{false};
  mutable std::mutex peer_mutex_;
  sockaddr_in peer_{};  // guarded by peer_mutex_
  LogLimiter test_frame_log_;
};

// The bytes of a test frame: '[' and comma-separated hexadecimal fields, each
// read up to its first ':' the way strtol base 16 reads, low 8 bits kept.
// Returns the number of fields; only the first `capacity` are stored.
std::size_t parse_test_frame(const char* frame_text, std::uint8_t* bytes, std::size_t capacity);

}  // namespace qbx
