#include "tools/camsim/stream_writer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace qbx::camsim {
namespace {

constexpr int kMinPauseUs = 50;
constexpr int kMaxPauseUs = 500;

}  // namespace

StreamWriter::StreamWriter(Sink sink, std::optional<Fragmenting> fragmenting)
    : sink_(std::move(sink)), fragmenting_(fragmenting), random_(fragmenting ? fragmenting->seed : 0) {}

bool StreamWriter::write(std::span<const std::uint8_t> bytes) {
  return fragmenting_ ? write_in_pieces(bytes) : sink_(bytes);
}

bool StreamWriter::write_in_pieces(std::span<const std::uint8_t> bytes) {
  std::uniform_int_distribution<std::size_t> piece_size(1, std::max<std::size_t>(1, fragmenting_->max_piece));
  std::uniform_int_distribution<int> pause_us(kMinPauseUs, kMaxPauseUs);
  while (!bytes.empty()) {
    const std::size_t size = std::min(piece_size(random_), bytes.size());
    if (!sink_(bytes.first(size))) return false;
    bytes = bytes.subspan(size);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random_)));
  }
  return true;
}

StreamWriter::Sink socket_sink(int fd) {
  return [fd](std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
  };
}

}  // namespace qbx::camsim
