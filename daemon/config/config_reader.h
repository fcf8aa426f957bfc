// Reads the configuration file into the daemon's private ConfigRecord.
#pragma once

#include <cstddef>

#include "daemon/config/config_keys.h"
#include "daemon/state/records.h"

namespace qbx {

// The file name, relative to the daemon's working directory.
inline constexpr const char* kConfigFileName = "quillerbandix.conf";

// The daemon's start-up read: makes sure "/config_mem" exists (the sibling
// processes attach to it before the first status pass publishes), then
// read_config.
int load_config(Records& records, const char* path = kConfigFileName);

// Everything of load_config that stays in process memory, so tests can use
// it without shared memory: clears the private record, sets the RC mode
// texts, reads the file entry by entry and applies the defaults that stand
// for missing or zero values. Returns the reader's result: 0, the number of
// the first line it could not use, or a negative value when the file could
// not be opened. A file that cannot be opened leaves every field 0 or
// empty but the RC mode texts: no defaults, so no relay server address.
int read_config(Records& records, const char* path);

// Stores one entry; 1 when stored, 0 for an entry inside a section or an
// unknown name.
int config_entry(Records& records, const char* section, const char* name, const char* value);

// The longest text that one line of the file gives the key: the reader
// takes a line in pieces of 199 bytes, and the field holds size - 1.
std::size_t longest_value(const ConfigKey& key);

}  // namespace qbx
