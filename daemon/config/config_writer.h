// Writes the daemon's private ConfigRecord back to the configuration file,
// whole, and regenerates the copy that the next start reads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "daemon/config/boot_partition.h"
#include "daemon/config/config_keys.h"
#include "daemon/state/records.h"

namespace qbx {

struct ConfigFiles {
  // On the boot partition; CR LF line ends (one line has LF alone).
  const char* master = "/boot/quillerbandix.conf";
  // The master's text with LF line ends.
  const char* copy = "/run/quillerbandix.conf";
};

// The file's whole text for a record.
std::string config_file_text(const ConfigRecord& config);

// Whether a text stored into the key's field (cut to it) is written as one
// entry that reads back as the same text, less the double quotes of a quoted
// key: none is written escaped, so a line break would end the entry, white
// space before ';' would start a comment, white space at either end of an
// unquoted value is stripped, and a line longer than the reader's would go on
// as an entry of its own; the reader drops every other control character.
bool value_reads_back(const ConfigKey& key, std::string_view value);

// The copy's text: the master's with the CR of every line end removed.
std::string without_carriage_returns(std::string_view text);

// A configuration file's whole text; nothing if it is unreadable or far
// larger than any file the writer makes.
std::optional<std::string> read_master(const char* path);

// The first file a run of the writer could not write, and why.
struct ConfigWriteResult {
  enum class Failure {
    None,
    Master,          // the master is as it was
    MasterReadBack,  // the new master could not be read for the copy
    Copy,
  };
  Failure failure = Failure::None;
  int error = 0;  // errno of the step that failed

  bool written() const { return failure == Failure::None; }
};

class ConfigWriter {
 public:
  ConfigWriter(Records& records, BootPartition& boot, ConfigFiles files = {})
      : records_(records), boot_(boot), files_(files) {}
  ConfigWriter(const ConfigWriter&) = delete;
  ConfigWriter& operator=(const ConfigWriter&) = delete;

  // Writes the record as it stands now; callers on several threads wait
  // for each other, so the last run to finish decides the file. Each file
  // is replaced whole, never rewritten in place: the master is the box's
  // only copy of its settings. A failure is logged here, in one line; the
  // record keeps the change either way.
  ConfigWriteResult write_config();

 private:
  // From the master as it is on the disk after the remount.
  ConfigWriteResult regenerate_copy();
  void log_failure(const ConfigWriteResult& result);

  Records& records_;
  BootPartition& boot_;
  const ConfigFiles files_;
  // Held for a whole run, the copy included; taken before the boot
  // partition's lock.
  std::mutex run_mutex_;
  // A viewer can ask for writes as fast as it likes, and each one that
  // fails logs a line.
  LogLimiter log_limiter_;
};

}  // namespace qbx
