// The configuration report that viewers fill their settings screens from:
// one line of JSON built from a copy of the private ConfigRecord.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "daemon/state/records.h"

namespace qbx {

class ConfigReport {
 public:
  static constexpr std::size_t kCapacity = 65400;

  explicit ConfigReport(const Records& records) : records_(records) {}
  ConfigReport(const ConfigReport&) = delete;
  ConfigReport& operator=(const ConfigReport&) = delete;

  // The report of the record as it stands now. The text lives in this
  // object until its next build, so threads that report at the same time
  // each need their own ConfigReport (or a lock around build and send).
  std::string_view build_config_report();

 private:
  const Records& records_;
  std::array<char, kCapacity> text_{};
};

}  // namespace qbx
