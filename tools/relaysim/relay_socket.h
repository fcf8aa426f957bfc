// The server's one UDP socket: the box's and the viewers' datagrams all come
// in on it and go out from it, so that the box sees the server as one viewer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "tools/relaysim/peer_address.h"

namespace qbx::relaysim {

// Where the server's datagrams go; tests hand in one that records them.
class DatagramOut {
 public:
  virtual ~DatagramOut() = default;
  // False when the datagram did not go out whole.
  virtual bool send_to(const PeerAddress& peer, std::span<const std::uint8_t> bytes) = 0;
};

class RelaySocket final : public DatagramOut {
 public:
  // Nothing, with errno set, when the address cannot be bound.
  static std::optional<RelaySocket> bind(const std::string& address, std::uint16_t port);

  // Where it is bound (the port the system chose for port 0).
  PeerAddress local() const;
  // Waits at most `timeout_ms` for a datagram; false on time-out, a signal or
  // an error.
  bool receive(int timeout_ms);
  std::span<const std::uint8_t> datagram() const { return {buffer_.data(), size_}; }
  const PeerAddress& sender() const { return sender_; }

  bool send_to(const PeerAddress& peer, std::span<const std::uint8_t> bytes) override;

 private:
  explicit RelaySocket(UniqueFd fd) : fd_(std::move(fd)), buffer_(65536) {}

  UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;  // holds any UDP datagram whole
  std::size_t size_ = 0;
  PeerAddress sender_;
};

}  // namespace qbx::relaysim
