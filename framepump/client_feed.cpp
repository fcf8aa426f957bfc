#include "framepump/client_feed.h"

#include <algorithm>
#include <array>

namespace qbx::framepump {
namespace {

constexpr std::array<std::uint8_t, 4> kStartCode = {0, 0, 0, 1};
constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr std::uint8_t kSequenceParameterSet = 7;

}  // namespace

std::optional<std::size_t> keyframe_start(std::span<const std::uint8_t> bytes) {
  auto from = bytes.begin();
  for (;;) {
    const auto found = std::search(from, bytes.end(), kStartCode.begin(), kStartCode.end());
    if (bytes.end() - found <= static_cast<std::ptrdiff_t>(kStartCode.size())) return std::nullopt;
    if ((found[kStartCode.size()] & kNalTypeMask) == kSequenceParameterSet) {
      return static_cast<std::size_t>(found - bytes.begin());
    }
    from = found + 1;
  }
}

std::span<const std::uint8_t> ClientFeed::next(UDTSOCKET client, std::span<const std::uint8_t> chunk) {
  if (client != client_) {
    client_ = client;
    behind_ = false;
  }
  if (!behind_) return chunk;
  const std::optional<std::size_t> keyframe = keyframe_start(chunk);
  if (!keyframe) return {};
  behind_ = false;
  return chunk.subspan(*keyframe);
}

void ClientFeed::sent(std::size_t offered, int result) {
  if (result < 0 || static_cast<std::size_t>(result) != offered) behind_ = true;
}

}  // namespace qbx::framepump
