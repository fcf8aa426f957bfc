// What the box's start-up units take from the configuration before they start
// a program: the copy of the master file that the daemon reads, and the
// camera interface that the pumps get as -i. Both read the files as the
// daemon does, so the units and the daemon never disagree about a value.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qbx {

// The first of a list of configuration files that exists. One that exists
// but cannot be read ends the search: a later file is an older or a default
// one, and starting on it would hide the box's own settings.
struct FoundFile {
  enum class State { Found, NoneExists, Unreadable };
  State state = State::NoneExists;
  std::string path;  // Found, Unreadable
};

FoundFile first_existing_file(std::span<const char* const> paths);

enum class CopyResult { Done, NoSource, Unreadable, NotWritten };

// Writes the first existing file of `sources` to `copy` with the CR of every
// line end removed, as the configuration writer regenerates its copy after a
// change; `copy` is replaced whole. On anything but Done it is left as it
// was.
CopyResult copy_config(const char* copy, std::span<const char* const> sources, std::string* used_source);

// A name that the kernel takes for a network interface and that stays one
// word in an environment file and on a command line: 1-15 letters, digits,
// '_', '.' or '-', not "." or "..", not starting with '-'.
bool usable_interface_name(std::string_view name);

struct CameraInterface {
  enum class State { Found, NotConfigured, BadName, NoConfig, Unreadable };
  State state = State::NoConfig;
  std::string name;  // Found, BadName: the value as the daemon stores it
  std::string path;  // the file it came from
};

// camera_iface of the first existing file of `configs`, read by the daemon's
// own reader.
CameraInterface camera_interface(std::span<const char* const> configs);

// The environment file's text for the pumps' units.
std::string camera_environment(std::string_view interface_name);

}  // namespace qbx
