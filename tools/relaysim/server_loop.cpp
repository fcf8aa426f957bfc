#include "tools/relaysim/server_loop.h"

#include <time.h>

#include <cerrno>

#include "tools/common/stop_signals.h"
#include "tools/relaysim/event_log.h"
#include "tools/relaysim/relay_server.h"
#include "tools/relaysim/relay_socket.h"

namespace qbx::relaysim {
namespace {

// Viewer time-outs follow a clock that never steps back with the wall clock.
class SteadyClock final : public Clock {
 public:
  std::int32_t now_ms() const override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
  }
};

RelaySettings settings_of(const Options& options) {
  return RelaySettings{options.session_id, options.max_viewers, options.viewer_timeout_ms};
}

}  // namespace

int run_relaysim(const Options& options) {
  EventLog log;
  std::optional<RelaySocket> socket = RelaySocket::bind(options.listen_address, options.listen_port);
  if (!socket) {
    log.failure("cannot listen on " + options.listen_address + ":" + std::to_string(options.listen_port),
                errno);
    return kExitCannotListen;
  }
  log.listening(socket->local());
  const SteadyClock clock;
  RelayServer server(*socket, clock, log, settings_of(options));
  while (!stop_requested()) {
    if (socket->receive(kStopCheckMs)) {
      server.handle(socket->datagram(), socket->sender());
    } else {
      server.sweep();
    }
  }
  log.summary(server.counts());
  return kExitDone;
}

}  // namespace qbx::relaysim
