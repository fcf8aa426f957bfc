// The daemon's view of the two shared records: the shared HudRecord mapping,
// the private ConfigRecord that all daemon code works on, and the shared
// "/config_mem" mapping that the status loop publishes the private copy to.
#pragma once

#include "common/shared_records.h"

namespace qbx {

class Records {
 public:
  // `hud` is the shared mapping (or a private stand-in in tests).
  explicit Records(HudRecord& hud) : hud_(hud) {}
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  HudRecord& hud_record() { return hud_; }
  ConfigRecord& config_record() { return config_; }

  // A copy of the private record as it stands, each aligned 32-bit word read
  // whole while other threads may write fields of it.
  ConfigRecord config_copy() const;

  void attach_published_config(ConfigRecord* mapping) { published_ = mapping; }
  // Copies the private record whole over the shared one, if it is mapped,
  // each aligned 32-bit word read and written whole.
  void publish_config();

 private:
  HudRecord& hud_;
  ConfigRecord config_{};
  ConfigRecord* published_ = nullptr;
};

}  // namespace qbx
