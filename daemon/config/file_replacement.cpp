#include "daemon/config/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/unique_fd.h"

namespace qbx {

namespace {

// A short write goes on from where it stopped; a write that cannot go on
// fails with its errno (ENOSPC on a full disk).
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool write_durably(UniqueFd file, std::string_view text) {
  return write_all(file.get(), text) && ::fsync(file.get()) == 0 && ::close(file.release()) == 0;
}

// Makes the rename itself survive a power cut.
void sync_folder_of(const char* path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const char* folder = parent.empty() ? "." : parent.c_str();
  const UniqueFd directory(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
}

}  // namespace

Replacement replace_file(const char* path, std::string_view text) {
  using Outcome = Replacement::Outcome;
  // A fixed name: what a crash leaves behind is taken over by the next run.
  const std::string temporary = std::string(path) + ".new";
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) return {Outcome::NotOpened, errno};
  if (!write_durably(std::move(file), text) || ::rename(temporary.c_str(), path) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return {Outcome::Failed, error};
  }
  sync_folder_of(path);
  return {};
}

}  // namespace qbx
