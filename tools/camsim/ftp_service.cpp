#include "tools/camsim/ftp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "common/log.h"
#include "common/pause.h"
#include "common/unique_fd.h"
#include "tools/camsim/event_log.h"
#include "tools/common/stop_signals.h"

namespace qbx::camsim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// pyftpdlib (Debian's python3-pyftpdlib) rather than vsftpd: it runs as one
// process in the foreground with no configuration file and no system user,
// serves one folder to anonymous users read-only unless told otherwise, and
// ends on SIGTERM. Debian's own interpreter, by path: another python3 found
// first on PATH (pyenv, a venv) does not see Debian's packages.
constexpr const char* kPython = "/usr/bin/python3";

// Starting Python on a busy machine can take a few seconds.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr long kRetryUs = 50'000;
constexpr int kConnectWaitMs = 200;

bool accepts_connections(const std::string& address, std::uint16_t port) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1) return false;
  const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return false;
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd connecting{probe.get(), POLLOUT, 0};
  if (::poll(&connecting, 1, kConnectWaitMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(probe.get(), SOL_SOCKET, SO_ERROR, &error, &size);
  return error == 0;
}

}  // namespace

bool FtpService::start(const std::filesystem::path& root, const std::string& address) {
  const std::string port = std::to_string(kPort);
  if (!server_.start({kPython, "-m", "pyftpdlib", "-i", address, "-p", port, "-d", root.string()})) {
    log_failure("cannot start the ftp server " + std::string(kPython), errno);
    return false;
  }
  const auto deadline = SteadyClock::now() + kStartLimit;
  while (!stop_requested()) {
    if (!server_.running()) {
      log_line("camsim: the ftp server for %s:%s ended at its start (python3-pyftpdlib installed?)\n",
               address.c_str(), port.c_str());
      return false;
    }
    if (accepts_connections(address, kPort)) {
      log_ftp_serving(root.string(), address, kPort);
      return true;
    }
    if (SteadyClock::now() >= deadline) {
      log_line("camsim: the ftp server took no connection on %s:%s in time\n", address.c_str(), port.c_str());
      return false;
    }
    pause_us(kRetryUs);
  }
  return false;
}

}  // namespace qbx::camsim
