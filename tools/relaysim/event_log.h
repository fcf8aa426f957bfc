// Every line relaysim writes, in one place so that tests and people can match
// them. Events go to standard output, one unbuffered write per line; failures
// go to standard error. Lines that a sender can repeat at will go through a
// limiter per kind, so no flood of datagrams floods the output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/log.h"
#include "tools/relaysim/peer_address.h"

namespace qbx::relaysim {

// Datagrams forwarded each way, and those that went nowhere.
struct RelayCounts {
  std::int64_t box_to_viewers = 0;  // one for each viewer a frame went to
  std::int64_t viewers_to_box = 0;
  std::int64_t ignored = 0;  // neither a frame nor a message of the box
  std::int64_t dropped = 0;  // frames with nowhere to go, or that did not go out
};

class EventLog {
 public:
  // Without a clock, the limiters use the system's.
  explicit EventLog(const Clock* clock = nullptr)
      : box_lines_(clock), viewer_lines_(clock), junk_lines_(clock) {}

  void listening(const PeerAddress& local);
  // "auth from A:P: <the text as received>", then "authok to A:P id N".
  void auth(const PeerAddress& box, std::span<const std::uint8_t> text, std::uint32_t session_id);
  void alive(const PeerAddress& box, std::string_view id);
  void viewer_joined(const PeerAddress& viewer);
  void viewer_gone(const PeerAddress& viewer);
  void viewer_refused(const PeerAddress& viewer, std::size_t capacity);
  void no_box_yet(const PeerAddress& viewer);
  void ignored(const PeerAddress& sender, std::span<const std::uint8_t> bytes);
  void summary(const RelayCounts& counts);
  void failure(std::string_view what, int error_number);

 private:
  LogLimiter box_lines_;
  LogLimiter viewer_lines_;
  LogLimiter junk_lines_;
};

}  // namespace qbx::relaysim
