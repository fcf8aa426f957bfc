#include "daemon/camera/camera_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/camera_packet.h"
#include "common/log.h"
#include "common/pause.h"
#include "common/printable_text.h"
#include "common/relaxed.h"

namespace qbx {
namespace {

constexpr int kSocketBufferBytes = 100;

std::uint8_t field_byte(const char* field, std::size_t length) {
  const std::string text(field, length);
  return static_cast<std::uint8_t>(std::strtol(text.c_str(), nullptr, 16) & 0xFF);
}

}  // namespace

std::size_t parse_test_frame(const char* frame_text, std::uint8_t* bytes, std::size_t capacity) {
  const char* field = frame_text[0] == '[' ? frame_text + 1 : frame_text;
  std::size_t count = 0;
  for (;;) {
    const char* end = std::strchr(field, ',');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - field) : std::strlen(field);
    const char* colon = static_cast<const char*>(std::memchr(field, ':', length));
    if (count < capacity)
      bytes[count] = field_byte(field, colon != nullptr ? static_cast<std::size_t>(colon - field) : length);
    ++count;
    if (end == nullptr) return count;
    field = end + 1;
  }
}

void CameraLink::init_camera_link() {
  log_line("Init data source\n");
  open_socket();
  reset_hud_fields();
  set_data_link_up(false);
}

void CameraLink::open_socket() {
  socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int fd = socket_.get();
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kPort);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // The daemon runs on without a camera; the link just never comes up.
    log_line("data source bind failed\n");
  }
}

void CameraLink::reset_hud_fields() {
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.focus_assistant_enabled, records_.config_record().focus_assistant_enabled);
  store_relaxed(hud.camera_data_up, 0);
  store_relaxed(hud.hud_shown, false);
  store_relaxed(hud.camera_status_valid, 0);
  for (auto& value : hud.js_axis_function_values) store_relaxed(value, -1.0);
  for (auto& state : hud.js_button_function_states) store_relaxed(state, -1);
}

void CameraLink::send_camera_packet(std::uint8_t* packet, std::size_t length) {
  seal_packet(packet, length, sequence_.fetch_add(1, std::memory_order_relaxed));
  const sockaddr_in to = peer();
  ::sendto(socket_.get(), packet, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  pause_us(kPauseAfterSendUs);
}

void CameraLink::send_test_packet(const char* frame_text) {
  // Anyone may send test frames as fast as they like: the log shows a few
  // of them a second, each with its lines.
  const bool shown = test_frame_log_.allow(LogStream::Output);
  if (shown) out_line("test command %s\n", printable(frame_text).c_str());
  std::uint8_t bytes[kTestFrameBytes] = {};
  const std::size_t count = parse_test_frame(frame_text, bytes, sizeof bytes);
  if (count < 2 || count > kTestFrameBytes) {
    if (shown)
      log_line("test command of %zu fields refused: 2 to %zu fields make a packet\n", count, kTestFrameBytes);
    return;
  }
  std::string hex;
  char field[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%.2x ", bytes[i]);
    hex += field;
  }
  if (shown) out_line("%s\n", hex.c_str());
  if (data_link_up()) send_camera_packet(bytes, count);
}

void CameraLink::set_peer(const sockaddr_in& peer) {
  std::lock_guard lock(peer_mutex_);
  peer_ = peer;
}

sockaddr_in CameraLink::peer() const {
  std::lock_guard lock(peer_mutex_);
  return peer_;
}

}  // namespace qbx
