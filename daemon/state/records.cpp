#include "daemon/state/records.h"

#include <cstddef>
#include <cstdint>

#include "common/relaxed.h"

namespace qbx {

namespace {

// Other threads write single fields of the private record while it is
// copied, so every byte is read as one relaxed atomic load.
void copy_relaxed(const ConfigRecord& from, ConfigRecord& to) {
  const auto* source = reinterpret_cast<const std::uint8_t*>(&from);
  auto* target = reinterpret_cast<std::uint8_t*>(&to);
  for (std::size_t i = 0; i < sizeof from; ++i) target[i] = load_relaxed(source[i]);
}

}  // namespace

ConfigRecord Records::config_copy() const {
  ConfigRecord copy;
  copy_relaxed(config_, copy);
  return copy;
}

void Records::publish_config() {
  if (published_ != nullptr) copy_relaxed(config_, *published_);
}

}  // namespace qbx
