// The box's JSON messages to the relay server, {"cmd":"auth",...} while it
// has no session and {"cmd":"alive","id":"N"} once it has one, and the
// server's answer to an auth, {"cmd":"authok","id":"N"}.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace qbx::relaysim {

// The server grants a session to any box, so nothing of an auth is kept.
struct AuthMessage {};

struct AliveMessage {
  std::string id;  // as the box wrote it
};

using BoxMessage = std::variant<AuthMessage, AliveMessage>;

// Nothing for anything but a whole JSON object with "cmd" "auth", or "alive"
// and a text "id".
std::optional<BoxMessage> parse_box_message(std::span<const std::uint8_t> bytes);

// The id as decimal text; no terminating zero.
std::string authok_message(std::uint32_t session_id);

}  // namespace qbx::relaysim
