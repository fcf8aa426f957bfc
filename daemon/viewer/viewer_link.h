// The viewers' side of the daemon: the registry of viewers and the fan-out of
// status, video and audio frames to them. Senders on any thread call it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/clock.h"
#include "common/log.h"
#include "common/viewer_frame.h"
#include "daemon/state/records.h"
#include "daemon/viewer/chunk_frames.h"
#include "daemon/viewer/client_registry.h"
#include "daemon/viewer/relay_link.h"

namespace qbx {

class ViewerLink {
 public:
  ViewerLink(Records& records, const Clock& clock) : records_(records), clock_(clock) {}
  ViewerLink(const ViewerLink&) = delete;
  ViewerLink& operator=(const ViewerLink&) = delete;

  // The command port's socket, from which every frame to a viewer leaves.
  void attach_socket(int fd) {
    gso_refusals_.check_kernel(fd);
    socket_.store(fd, std::memory_order_release);
  }
  // The relay client, for viewers that are reached through the relay server.
  void attach_relay(RelayLink& relay) { relay_.store(&relay, std::memory_order_release); }

  // type 0: a channel-0 message, dropped while video or audio is being fanned
  // out; 1: a video chunk; 2: an audio chunk. Chunks longer than one frame go
  // out as consecutive frames.
  void send_to_viewers(const std::uint8_t* payload, std::size_t length, int type);
  void send_status7(std::uint8_t type, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                    std::uint8_t b5, std::uint8_t b6);
  void send_status7w(std::uint8_t type, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3);
  // One frame (n <= kMaxFramePayload) to every viewer that takes the channel.
  void send_viewer_frame(const std::uint8_t* payload, std::size_t n, Channel channel);
  void send_to_client(const std::uint8_t* datagram, std::size_t length, const char* address, int port);

  bool register_client(const char* address, int port, std::uint8_t flags);
  bool unregister_client(const char* address, int port);
  // Drops viewers that stopped registering and publishes the viewer count.
  void sweep_clients();

  bool local_video_enabled() const { return local_video_.load(std::memory_order_relaxed); }
  void set_local_video_enabled(bool on) { local_video_.store(on, std::memory_order_relaxed); }

 private:
  bool fanout_busy() const { return fanouts_running_.load(std::memory_order_relaxed) != 0; }
  void send_chunk(const std::uint8_t* payload, std::size_t length, Channel channel);
  void send_frames(const std::uint8_t* payload, std::size_t length, Channel channel);

  // The viewers that take a channel's frames, as the registry has them now.
  struct Receivers {
    std::array<ViewerDestination, ClientRegistry::kSlots> direct;
    std::size_t direct_count = 0;
    bool relay_server = false;  // the relay server is registered as one

    std::span<const ViewerDestination> direct_viewers() const { return {direct.data(), direct_count}; }
  };
  Receivers receivers(Channel channel) const;
  bool is_relay_server(const ClientSlot& slot) const;
  void send_to_relay_server(const std::uint8_t* frame, std::size_t length);

  Records& records_;
  const Clock& clock_;
  ClientRegistry registry_;
  std::atomic<std::uint32_t> frame_sequence_{0};
  // Video and audio may fan out at the same time; channel 0 waits for neither.
  std::atomic<int> fanouts_running_{0};
  std::atomic<int> socket_{-1};
  std::atomic<RelayLink*> relay_{nullptr};
  // The direct viewers whose route takes no chunk as one message.
  GsoRefusals gso_refusals_;
  std::atomic<bool> local_video_{false};
  // A viewer can ask for a long message (the configuration report) at will.
  LogLimiter log_limiter_;
};

}  // namespace qbx
