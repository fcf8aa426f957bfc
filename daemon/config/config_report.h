// The configuration report that viewers fill their settings screens from:
// one line of JSON built from a copy of the private ConfigRecord, sent as
// one viewer frame.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "daemon/config/config_keys.h"
#include "daemon/state/records.h"

struct cJSON;

namespace qbx {

// The most bytes a text setting takes between its quotes in the report: as
// many as the longest value one line of the file gives its key, so that a
// text of characters JSON escapes gets no more room than a plain one. The
// settings at their longest then leave the interface list room in the
// frame; a text longer than its room (from a file edited by hand) is cut
// there, between characters.
std::size_t report_room(const ConfigKey& key);

// Whether a text that a viewer sets, stored into the key's field (cut to
// it), fits its room in the report.
bool fits_report_room(const ConfigKey& key, std::string_view value);

class ConfigReport {
 public:
  static constexpr std::size_t kCapacity = 65400;

  explicit ConfigReport(const Records& records) : records_(records) {}
  ConfigReport(const ConfigReport&) = delete;
  ConfigReport& operator=(const ConfigReport&) = delete;

  // The report of the record as it stands now, at most one viewer frame's
  // payload: the interface list gets the room the settings leave. The text
  // lives in this object until its next build, so threads that report at
  // the same time each need their own ConfigReport (or a lock around build
  // and send).
  std::string_view build_config_report();

 private:
  // Into text_, from a clear buffer; the length, 0 when it failed.
  std::size_t print(cJSON* report);

  const Records& records_;
  std::array<char, kCapacity> text_{};
};

}  // namespace qbx
