#include "daemon/state/records.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/relaxed.h"

namespace qbx {

namespace {

using Word = std::uint32_t;

static_assert(sizeof(ConfigRecord) % sizeof(Word) == 0, "the record is copied in whole words");
// Both the private record and the shared mapping (page-aligned) are
// ConfigRecords, so each of their words can be accessed atomically.
static_assert(alignof(ConfigRecord) >= std::atomic_ref<Word>::required_alignment,
              "each word of the record can be accessed atomically");

// Other threads write the private record's 32-bit fields whole while it is
// copied, and other processes read the shared one meanwhile. A byte copy
// could take half of an old value and half of a new one; every aligned word
// read and written whole cannot, and holds byte fields whole as well.
void copy_words(const ConfigRecord& from, ConfigRecord& to) {
  const auto* source = reinterpret_cast<const Word*>(&from);
  auto* target = reinterpret_cast<Word*>(&to);
  for (std::size_t i = 0; i < sizeof from / sizeof(Word); ++i)
    store_relaxed(target[i], load_relaxed(source[i]));
}

}  // namespace

ConfigRecord Records::config_copy() const {
  ConfigRecord copy;
  copy_words(config_, copy);
  return copy;
}

void Records::publish_config() {
  if (published_ != nullptr) copy_words(config_, *published_);
}

}  // namespace qbx
