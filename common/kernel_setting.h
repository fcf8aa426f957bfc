// Kernel settings under /proc/sys and /sys, written directly rather than
// through a shell.
#pragma once

#include <string_view>

namespace qbx {

// Writes `value` into the setting at `path`. A setting this kernel does not
// have (the file is missing) is left alone: no file is created and nothing is
// printed. True when the whole value was written.
bool write_kernel_setting(const char* path, std::string_view value);

}  // namespace qbx
