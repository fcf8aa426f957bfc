// audiosrc: a stand-in of the box's audio capture. Sends numbered audio
// chunks to the daemon's audio input, UDP 127.0.0.1:4001, at a steady rate
// (see --help).
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/unique_fd.h"
#include "tools/audiosrc/audio_chunks.h"
#include "tools/audiosrc/options.h"
#include "tools/common/stop_signals.h"

namespace {

constexpr std::uint16_t kAudioInput = 4001;

double seconds_between(const timespec& from, const timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) + static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qbx::audiosrc;
  const CommandLine command_line = parse_command_line(argc, argv);
  if (const auto status = qbx::tools::exit_without_running("audiosrc", command_line, usage_text()))
    return *status;
  const Options& options = std::get<Options>(command_line);

  qbx::UniqueFd socket_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) {
    std::perror("audiosrc: socket");
    return kExitNoSocket;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kAudioInput);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  qbx::install_stop_signals();

  std::vector<std::uint8_t> chunk(options.size);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const ChunkSchedule schedule(start, options.rate);
  std::int64_t sent = 0;
  while (!qbx::stop_requested() && (!options.count || sent < *options.count)) {
    const timespec due = schedule.due(sent);
    if (options.duration_s && seconds_between(start, due) >= *options.duration_s) break;
    // A signal ends the wait early; the loop then sees the request.
    if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) continue;
    fill_chunk(chunk, static_cast<std::uint32_t>(sent));
    // A send that fails (no receiver yet, full buffer) still counts: the
    // capture does not wait either.
    ::sendto(socket_fd.get(), chunk.data(), chunk.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    ++sent;
  }
  std::fprintf(stderr, "audiosrc: sent %lld chunks of %zu bytes\n", static_cast<long long>(sent),
               options.size);
  return kExitDone;
}
