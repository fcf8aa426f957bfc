// Decodes the channel-0 messages that the box sends to its viewers into
// named fields.
#pragma once

#include <cstdint>
#include <span>

#include "tools/qbxview/fields.h"

namespace qbx::qbxview {

struct StatusMessage {
  // False for an unknown type or a length that does not fit the type; the
  // fields then say so and carry the bytes in hex.
  bool decoded = false;
  Fields fields;
};

StatusMessage decode_status_message(std::span<const std::uint8_t> payload);

}  // namespace qbx::qbxview
