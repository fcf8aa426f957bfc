// The tool's UDP socket, connected to the box (or to the relay server that
// passes on the box's frames), so that only its datagrams arrive on it.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace qbx::qbxview {

class BoxSocket {
 public:
  enum class Received { Datagram, Nothing, Refused };
  // Refused: an earlier datagram found nothing listening at the box's
  // address, and this one did not go out.
  enum class Sent { Yes, Refused, Failed };

  // Nothing, with errno set, if the socket cannot be made.
  static std::optional<BoxSocket> connect(const std::string& host, std::uint16_t port);

  Sent send(std::span<const std::uint8_t> bytes) const;
  // Waits at most `timeout` with `wait_mask` as the signal mask; Refused when
  // nothing listens at the box's address.
  Received receive(std::chrono::milliseconds timeout, const sigset_t& wait_mask);
  std::span<const std::uint8_t> datagram() const { return {buffer_.data(), size_}; }

 private:
  explicit BoxSocket(UniqueFd fd) : fd_(std::move(fd)), buffer_(65536) {}

  UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t size_ = 0;
};

}  // namespace qbx::qbxview
