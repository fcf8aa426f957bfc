#include "daemon/viewer/command_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "common/log.h"
#include "common/thread.h"

namespace qbx {
namespace {

constexpr int kSocketBufferBytes = 10'000'000;
constexpr timeval kSocketTimeout{0, 100'000};
constexpr auto kPauseAfterReceiveError = std::chrono::milliseconds(5);
constexpr const char* kOwnAddress = "127.0.0.1";
static_assert(CommandPort::kMaxJsonCommand <= CommandQueue::kMaxText);

void set_option(int fd, int name, const void* value, socklen_t size) {
  ::setsockopt(fd, SOL_SOCKET, name, value, size);
}

// Bytes beyond the end of a payload read as 0.
std::uint8_t byte_at(const std::uint8_t* payload, std::size_t length, std::size_t index) {
  return index < length ? payload[index] : 0;
}

std::int16_t int16_at(const std::uint8_t* payload, std::size_t length, std::size_t index) {
  return static_cast<std::int16_t>(byte_at(payload, length, index) |
                                   (byte_at(payload, length, index + 1) << 8));
}

}  // namespace

void CommandPort::start_command_port() {
  log_line("Init device discovery\n");
  if (!open_socket()) {
    log_line("discovery bind failed\n");
    ::_exit(kExitBindFailed);
  }
  viewers_.attach_socket(socket_.get());
  receive_buffer_.resize(kMaxDatagram + 1);
  start_detached_thread([this] { receive_forever(); });
}

bool CommandPort::open_socket() {
  socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket_) return false;
  const int fd = socket_.get();
  set_option(fd, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
  set_option(fd, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
  set_option(fd, SO_RCVTIMEO, &kSocketTimeout, sizeof kSocketTimeout);
  set_option(fd, SO_SNDTIMEO, &kSocketTimeout, sizeof kSocketTimeout);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

void CommandPort::receive_forever() {
  for (;;) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = ::recvfrom(socket_.get(), receive_buffer_.data(), kMaxDatagram, 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < 0) {
      // The time-out and a signal are no errors; a real one must not spin.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        std::this_thread::sleep_for(kPauseAfterReceiveError);
      }
      continue;
    }
    // Anyone may send empty datagrams, as many as they like: they say nothing.
    if (n == 0) continue;
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    handle_datagram(receive_buffer_.data(), static_cast<std::size_t>(n), address, ntohs(from.sin_port));
  }
}

void CommandPort::handle_datagram(std::uint8_t* datagram, std::size_t length, const char* address, int port) {
  if (datagram[0] == '[') {
    datagram[length] = '\0';
    handlers_.send_test_packet(reinterpret_cast<const char*>(datagram));
  } else if (datagram[0] == kFrameMagic && length >= kFrameHeaderSize) {
    handle_viewer_command(datagram + kFrameHeaderSize, length - kFrameHeaderSize, address, port);
  }
}

void CommandPort::handle_viewer_command(const std::uint8_t* payload, std::size_t length, const char* address,
                                        int port) {
  if (std::strcmp(address, kOwnAddress) == 0 && port == kPort) return;
  switch (static_cast<ViewerCommand>(byte_at(payload, length, 0))) {
    case ViewerCommand::Register: register_sender(byte_at(payload, length, 1), address, port); return;
    case ViewerCommand::Unregister:
      if (viewers_.unregister_client(address, port)) log_line("client %s:%d removed\n", address, port);
      return;
    case ViewerCommand::LocalVideo:
      viewers_.set_local_video_enabled(byte_at(payload, length, 1) != 0);
      return;
    case ViewerCommand::Gimbal:
      handlers_.gimbal_command(byte_at(payload, length, 1), int16_at(payload, length, 2),
                               int16_at(payload, length, 4));
      return;
    case ViewerCommand::Json:
      start_json_command(reinterpret_cast<const char*>(payload), length, address);
      return;
  }
}

void CommandPort::register_sender(std::uint8_t flag_byte, const char* address, int port) {
  const std::uint8_t flags = flag_byte == 1 ? ClientSlot::kOnlyData : 0;
  if (!viewers_.register_client(address, port, flags)) return;
  log_line("client connected from %s:%d %s\n", address, port, flags != 0 ? "(only data)" : " ");
  const std::uint8_t reply = kFrameMagic;
  viewers_.send_to_client(&reply, 1, address, port);
}

void CommandPort::start_json_command(const char* text, std::size_t length, const char* address) {
  const std::string_view command(text, strnlen(text, std::min(length, kMaxJsonCommand)));
  if (command.empty()) return;
  workers_.submit(address, command);
}

}  // namespace qbx
