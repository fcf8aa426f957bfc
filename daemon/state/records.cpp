#include "daemon/state/records.h"

#include <cstddef>
#include <cstdint>

#include "common/relaxed.h"

namespace qbx {

// Other threads write single fields of the private record while it is
// copied, so every byte is read as one relaxed atomic load.
void Records::publish_config() {
  if (published_ == nullptr) return;
  const auto* from = reinterpret_cast<const std::uint8_t*>(&config_);
  auto* to = reinterpret_cast<std::uint8_t*>(published_);
  for (std::size_t i = 0; i < sizeof config_; ++i) to[i] = load_relaxed(from[i]);
}

}  // namespace qbx
