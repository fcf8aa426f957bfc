// systemd's end of sd_notify, for tests: an AF_UNIX datagram socket that a
// test binds and points a program at through the environment, as systemd
// does for a unit with Type=notify.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace qbx::test {

class NotifySocket {
 public:
  // Bound at `path`, which is replaced if it exists.
  explicit NotifySocket(std::string path);
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  ~NotifySocket();

  bool ready() const { return static_cast<bool>(socket_); }
  const std::string& path() const { return path_; }

  // NOTIFY_SOCKET := this socket in the test's own environment, which the
  // programs it starts inherit.
  void point_environment_here() const;

  // The next datagram, waiting at most `timeout`.
  std::optional<std::string> next(std::chrono::milliseconds timeout) const;
  // Drops the datagrams that have arrived.
  void drain() const;

 private:
  std::string path_;
  UniqueFd socket_;
};

// Sends `text` to the socket at `path` as one datagram, from a socket of its
// own: a marker behind whatever a program has sent there.
bool send_notify_datagram(const std::string& path, const std::string& text);

// Every thread of `pid` is stopped (SIGSTOP has taken effect).
bool all_threads_stopped(pid_t pid);

}  // namespace qbx::test
