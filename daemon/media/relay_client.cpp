#include "daemon/media/relay_client.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/ipv4_destination.h"
#include "common/log.h"
#include "common/pause.h"
#include "common/relaxed.h"
#include "common/text.h"
#include "common/thread.h"
#include "daemon/config/utf8_text.h"

namespace qbx {

namespace {

constexpr long kReceiveErrorPauseUs = 5000;

template <std::size_t N>
std::string text_field(const char (&field)[N]) {
  char copy[N];
  load_text_relaxed(field, copy);
  return std::string(text_of(copy));
}

// The id is decimal text; beyond the 32 bits of the session it is held at
// their ends.
int decimal_id(const char* text) {
  const long id = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(id, INT32_MIN, INT32_MAX));
}

}  // namespace

void RelayClient::start_relay_client() {
  log_line("Init P2P client\n");
  socket_owner_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket_owner_) return;
  setsockopt(socket_owner_.get(), SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  setsockopt(socket_owner_.get(), SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  socket_.store(socket_owner_.get(), std::memory_order_release);
  receive_buffer_.resize(kMaxDatagram);
  start_detached_thread([this] { receive_forever(); });
}

// The texts go in as JSON strings: a quote in a password must not end it.
std::string RelayClient::keepalive_message() const {
  const ConfigRecord& config = records_.config_record();
  const std::int32_t session = load_relaxed(config.relay_session_id);
  if (session != 0) return "{\"cmd\":\"alive\",\"id\":\"" + std::to_string(session) + "\"}";
  return "{\"cmd\":\"auth\",\"type\":\"0\",\"user\":\"" + json_string_body(text_field(config.server_user)) +
         "\",\"pass\":\"" + json_string_body(text_field(config.server_pass)) + "\",\"devid\":\"" +
         json_string_body(text_field(config.server_devid)) + "\"}";
}

void RelayClient::relay_keepalive() {
  if (!load_relaxed(records_.config_record().server_enabled)) return;
  const std::string message = keepalive_message();
  send(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
}

void RelayClient::send_to_relay(const std::uint8_t* datagram, std::size_t length) {
  send(datagram, length);
}

// A host that is no dotted IPv4 address is no server: nothing is sent
// rather than something sent to a stale one.
std::optional<sockaddr_in> RelayClient::server() const {
  const ConfigRecord& config = records_.config_record();
  const std::int32_t port = load_relaxed(config.server_port);
  if (port <= 0 || port > 65535) return std::nullopt;
  return ipv4_destination(text_field(config.server_host).c_str(), static_cast<std::uint16_t>(port));
}

bool RelayClient::send(const std::uint8_t* datagram, std::size_t length) const {
  const auto to = server();
  const int fd = socket_.load(std::memory_order_acquire);
  if (!to || fd < 0) return false;
  return ::sendto(fd, datagram, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&*to), sizeof *to) >=
         0;
}

std::uint16_t RelayClient::local_port() const {
  sockaddr_in own{};
  socklen_t length = sizeof own;
  const int fd = socket_.load(std::memory_order_acquire);
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) return 0;
  return ntohs(own.sin_port);
}

// Until the first send gives the socket its port, the receive waits.
void RelayClient::receive_forever() {
  const int fd = socket_.load(std::memory_order_acquire);
  for (;;) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t got = ::recvfrom(fd, receive_buffer_.data(), receive_buffer_.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got < 0) {
      if (errno != EINTR) pause_us(kReceiveErrorPauseUs);
      continue;
    }
    handle_datagram(receive_buffer_.data(), static_cast<std::size_t>(got), from);
  }
}

void RelayClient::handle_datagram(const std::uint8_t* data, std::size_t length, const sockaddr_in& from) {
  const auto expected = server();
  if (length == 0 || !expected || from.sin_addr.s_addr != expected->sin_addr.s_addr ||
      from.sin_port != expected->sin_port) {
    return;
  }
  if (data[0] == '{') {
    take_json(data, length);
  } else if (data[0] == kFrameMagic && length >= kFrameHeaderSize && command_port_ != nullptr) {
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    command_port_->handle_viewer_command(data + kFrameHeaderSize, length - kFrameHeaderSize, address,
                                         ntohs(from.sin_port));
  }
}

void RelayClient::take_json(const std::uint8_t* data, std::size_t length) {
  const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> reply(
      cJSON_ParseWithLength(reinterpret_cast<const char*>(data), length), &cJSON_Delete);
  const char* cmd = cJSON_GetStringValue(cJSON_GetObjectItem(reply.get(), "cmd"));
  if (cmd == nullptr || std::string_view(cmd) != "authok") return;
  const char* id_text = cJSON_GetStringValue(cJSON_GetObjectItem(reply.get(), "id"));
  const int id = id_text != nullptr ? decimal_id(id_text) : 0;
  log_line(client_id_log_, "client id %d\n", id);
  store_relaxed(records_.config_record().relay_session_id, id);
}

}  // namespace qbx
