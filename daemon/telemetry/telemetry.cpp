#include "daemon/telemetry/telemetry.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "common/log.h"
#include "common/relaxed.h"
#include "common/text.h"
#include "common/thread.h"

namespace qbx {
namespace {

constexpr const char* kDataConnected = "data connected\n";
constexpr const char* kDataDisconnected = "data disconnected\n";
constexpr const char* kTelemetryDisconnected = "telemetry disconnected";
constexpr const char* kTelemetryDisabled = "telemetry disabled";

constexpr auto kPauseAfterFailedReceive = std::chrono::milliseconds(500);
constexpr auto kPauseWhileCameraDisabled = std::chrono::seconds(1);

constexpr std::uint8_t kLinkMessage = 5;
constexpr std::uint8_t kDataLink = 0;
constexpr std::uint8_t kLinkDown = 0;
constexpr std::uint8_t kLinkUp = 2;
constexpr std::uint8_t kLinkDisabled = 3;

constexpr double kFocusPointCentre = 0.5;

}  // namespace

void Telemetry::start_telemetry_thread() {
  start_detached_thread([this] { receive_forever(); });
}

void Telemetry::receive_forever() {
  for (;;) {
    switch (receive_datagram()) {
      case Received::Datagram:
      case Received::Empty: break;
      case Received::CameraDisabled: std::this_thread::sleep_for(kPauseWhileCameraDisabled); break;
      case Received::Nothing: std::this_thread::sleep_for(kPauseAfterFailedReceive); break;
    }
  }
}

Telemetry::Received Telemetry::receive_datagram() {
  sockaddr_in from{};
  socklen_t from_size = sizeof from;
  ssize_t n;
  do {
    n = ::recvfrom(link_.socket(), receive_buffer_.data(), receive_buffer_.size(), 0,
                   reinterpret_cast<sockaddr*>(&from), &from_size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Received::Nothing;
  // An empty datagram is no camera packet and no sign of packetpump: it
  // neither moves the peer nor keeps the link up, and is no failure.
  if (n == 0) return Received::Empty;
  return handle_datagram(receive_buffer_.data(), static_cast<std::size_t>(n), from);
}

Telemetry::Received Telemetry::handle_datagram(const std::uint8_t* data, std::size_t length,
                                               const sockaddr_in& from) {
  link_.set_peer(from);
  if (load_relaxed(records_.config_record().camera_disabled)) return Received::CameraDisabled;
  const std::uint16_t port = ntohs(from.sin_port);
  const std::int32_t now = clock_.now_ms();
  {
    std::lock_guard lock(link_steps_mutex_);
    // A new port is a new packetpump: the old link is gone.
    if (port != learned_peer_port_) link_down();
    if (!link_.data_link_up()) link_up(port);
    last_packet_ms_ = now;
  }
  // Packets carry their whole length in byte 1; anything else is no push.
  if (length < 2 || data[1] != length) return Received::Datagram;
  decoder_.decode(PushBytes(data, length), now);
  return Received::Datagram;
}

void Telemetry::link_up(std::uint16_t peer_port) {
  log_line(kDataConnected);
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.camera_data_up, 1);
  store_relaxed(hud.camera_status_valid, 0);
  store_relaxed(hud.telemetry_link_up, 1);
  store_relaxed(hud.focus_point_x, kFocusPointCentre);
  store_relaxed(hud.focus_point_y, kFocusPointCentre);
  motion_.noted_focus_x.store(0.0, std::memory_order_relaxed);
  motion_.noted_focus_y.store(0.0, std::memory_order_relaxed);
  learned_peer_port_ = peer_port;
  link_.set_data_link_up(true);
  presence_.set_connected(true);
}

void Telemetry::link_down() {
  log_line(kDataDisconnected);
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.camera_status_valid, 0);
  store_relaxed(hud.camera_data_up, 0);
  store_relaxed(hud.telemetry_link_up, 0);
  store_relaxed(hud.restart_flag, 0);
  store_relaxed(hud.power_flag, 0);
  link_.set_data_link_up(false);
  presence_.set_connected(false);
}

void Telemetry::data_link_watchdog() {
  {
    std::lock_guard lock(link_steps_mutex_);
    if (link_.data_link_up() && elapsed_ms(clock_.now_ms(), last_packet_ms_) > kLinkTimeoutMs) link_down();
  }
  report_link_state();
  expire_histogram(clock_.now_ms());
  if (link_.data_link_up()) refresh_hud_and_camera_clock();
}

void Telemetry::report_link_state() {
  char(&text)[sizeof HudRecord::telemetry_text] = records_.hud_record().telemetry_text;
  if (load_relaxed(records_.config_record().camera_disabled)) {
    copy_text(text, kTelemetryDisabled);
    viewers_.send_status7(kLinkMessage, kDataLink, kLinkDisabled, 0, 0, 0, 0);
    return;
  }
  const bool up = link_.data_link_up();
  copy_text(text, up ? "" : kTelemetryDisconnected);
  viewers_.send_status7(kLinkMessage, kDataLink, up ? kLinkUp : kLinkDown, 0, 0, 0, 0);
}

// 0 stands for no histogram. The telemetry thread may stamp a new one while
// this runs; only the stamp that was found expired is cleared.
void Telemetry::expire_histogram(std::int32_t now) {
  std::atomic_ref<std::int32_t> stamp(records_.hud_record().histogram_ms);
  std::int32_t seen = stamp.load(std::memory_order_relaxed);
  if (seen != 0 && elapsed_ms(now, seen) > kHistogramTimeoutMs) {
    stamp.compare_exchange_strong(seen, 0, std::memory_order_relaxed);
  }
}

void Telemetry::refresh_hud_and_camera_clock() {
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.product_name[0], '\0');
  store_relaxed(hud.reserved_text[0], '\0');
  store_relaxed(hud.version_text[0], '\0');
  if (load_relaxed(records_.config_record().hud_enabled)) store_relaxed(hud.hud_shown, true);
  if (camera_.clock_sync_pending.load(std::memory_order_relaxed)) send_camera_clock();
}

// The camera keeps no time of its own across power cycles; until a viewer
// sets it, it gets the box's local time on every pass.
void Telemetry::send_camera_clock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr || local.tm_year <= 0) return;  // not past 1900: no clock yet
  operations_.set_camera_date_time(local.tm_hour, local.tm_min, local.tm_sec, local.tm_mday, local.tm_mon + 1,
                                   local.tm_year + 1900);
}

}  // namespace qbx
