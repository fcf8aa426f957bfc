// Decoding of the camera's pushes and the state of the data link.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/clock.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/motion_state.h"
#include "daemon/state/camera_presence.h"
#include "daemon/state/records.h"
#include "daemon/telemetry/push_decoder.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class Telemetry {
 public:
  static constexpr std::size_t kMaxDatagram = 1500;
  static constexpr std::int32_t kLinkTimeoutMs = 3000;
  static constexpr std::int32_t kHistogramTimeoutMs = 5000;

  // What became of one receive from the packet link socket: a datagram
  // taken, one dropped while the camera is disabled (the thread pauses), an
  // empty datagram passed over (no pause), or a failed receive (the thread
  // pauses).
  enum class Received { Datagram, CameraDisabled, Empty, Nothing };

  Telemetry(CameraLink& link, Records& records, CameraPresence& presence, CameraState& camera,
            MotionState& motion, ViewerLink& viewers, CameraOperations& operations, const Clock& clock)
      : link_(link),
        records_(records),
        presence_(presence),
        camera_(camera),
        motion_(motion),
        viewers_(viewers),
        operations_(operations),
        clock_(clock),
        decoder_(records, camera, viewers, operations) {}
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // Starts the thread that reads the packet link socket.
  void start_telemetry_thread();
  // Called by the status loop on every pass.
  void data_link_watchdog();

  // One pass of the telemetry thread without its pauses: waits for one
  // datagram on the packet link socket and handles it.
  Received receive_datagram();
  // A datagram from `from`: its sender becomes the link's peer; unless the
  // camera is disabled it keeps the data link up and, if its length byte
  // matches, is decoded.
  Received handle_datagram(const std::uint8_t* data, std::size_t length, const sockaddr_in& from);

 private:
  void receive_forever();
  // The link-up and link-down steps; called with link_steps_mutex_ held.
  void link_up(std::uint16_t peer_port);
  void link_down();
  void report_link_state();
  void expire_histogram(std::int32_t now);
  void refresh_hud_and_camera_clock();
  void send_camera_clock();

  CameraLink& link_;
  Records& records_;
  CameraPresence& presence_;
  CameraState& camera_;
  MotionState& motion_;
  ViewerLink& viewers_;
  CameraOperations& operations_;
  const Clock& clock_;
  PushDecoder decoder_;
  // Reused for every datagram; only the telemetry thread touches it.
  std::array<std::uint8_t, kMaxDatagram> receive_buffer_{};

  // Serialises the link-up and link-down steps of the telemetry thread and
  // the watchdog, so that the camera-presence switches run in the order of
  // the state changes. Guards the two fields below.
  std::mutex link_steps_mutex_;
  std::uint16_t learned_peer_port_ = 0;  // 0 before the first datagram
  std::int32_t last_packet_ms_ = 0;
};

}  // namespace qbx
