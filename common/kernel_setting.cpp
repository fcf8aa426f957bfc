#include "common/kernel_setting.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace qbx {

bool write_kernel_setting(const char* path, std::string_view value) {
  const UniqueFd setting(open(path, O_WRONLY | O_CLOEXEC));
  if (!setting) return false;
  const ssize_t written = write(setting.get(), value.data(), value.size());
  return written == static_cast<ssize_t>(value.size());
}

}  // namespace qbx
