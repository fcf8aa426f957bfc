#include "tests/support/notify_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tests/support/sockets.h"

namespace qbx::test {
namespace {

std::optional<sockaddr_un> unix_address(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

UniqueFd datagram_socket() {
  return UniqueFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

}  // namespace

NotifySocket::NotifySocket(std::string path) : path_(std::move(path)) {
  const auto address = unix_address(path_);
  if (!address) return;
  ::unlink(path_.c_str());
  UniqueFd fd = datagram_socket();
  if (fd && bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    socket_ = std::move(fd);
  }
}

NotifySocket::~NotifySocket() {
  if (socket_) ::unlink(path_.c_str());
}

void NotifySocket::point_environment_here() const {
  setenv("NOTIFY_SOCKET", path_.c_str(), 1);
}

std::optional<std::string> NotifySocket::next(std::chrono::milliseconds timeout) const {
  return receive(socket_.get(), timeout);
}

void NotifySocket::drain() const {
  while (receive(socket_.get(), std::chrono::milliseconds(0))) {
  }
}

bool send_notify_datagram(const std::string& path, const std::string& text) {
  const auto address = unix_address(path);
  const UniqueFd fd = datagram_socket();
  return address && fd &&
         sendto(fd.get(), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&*address),
                sizeof *address) == static_cast<ssize_t>(text.size());
}

// The state is the field behind the command name, which ends with the last
// ')'; 'T' is stopped by a signal.
bool all_threads_stopped(pid_t pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream stat_file(task.path() / "stat");
    std::string stat;
    std::getline(stat_file, stat);
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'T')
      return false;
    any = true;
  }
  return any && !error;
}

}  // namespace qbx::test
