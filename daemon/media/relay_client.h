// The box's session with the relay server, for viewers on networks that
// cannot reach the box. The server registers like any viewer, so the rest
// of the daemon needs no second path: its frames come in here and go to the
// command port's handler, and the viewer link's frames for its slot go out
// here.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "daemon/state/records.h"
#include "daemon/viewer/command_port.h"
#include "daemon/viewer/relay_link.h"

namespace qbx {

class RelayClient final : public RelayLink {
 public:
  static constexpr std::size_t kMaxDatagram = 131200;
  static constexpr int kSocketBuffer = 300000;

  // `clock` paces the log lines that the server's replies cause; without
  // one, the system's.
  explicit RelayClient(Records& records, const Clock* clock = nullptr)
      : records_(records), client_id_log_(clock) {}
  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;

  // Where the viewer frames that remote viewers send go; before the start.
  void attach_command_port(CommandPort& port) { command_port_ = &port; }

  // Opens the socket (its port comes with the first send) and starts the
  // receiver.
  void start_relay_client();
  // Called by the status loop on every pass: the login while there is no
  // session, the keep-alive once there is one.
  void relay_keepalive();
  void send_to_relay(const std::uint8_t* datagram, std::size_t length) override;

  // The message that relay_keepalive sends now (auth or alive).
  std::string keepalive_message() const;
  // The socket's port: 0 until its first send.
  std::uint16_t local_port() const;

  // One datagram from `from`; only the server's own count.
  void handle_datagram(const std::uint8_t* data, std::size_t length, const sockaddr_in& from);

 private:
  // The server's address now, if it is enabled for sending: a dotted IPv4
  // host and a port other than 0.
  std::optional<sockaddr_in> server() const;
  bool send(const std::uint8_t* datagram, std::size_t length) const;
  void receive_forever();
  void take_json(const std::uint8_t* data, std::size_t length);

  Records& records_;
  CommandPort* command_port_ = nullptr;
  std::atomic<int> socket_{-1};
  UniqueFd socket_owner_;
  std::vector<std::uint8_t> receive_buffer_;  // the receiver thread's
  // Whoever can send from the server's address can send "authok" at will.
  LogLimiter client_id_log_;
};

}  // namespace qbx
