// Video and audio from the receivers to the viewers and the local consumers:
// framepump's video (127.0.0.1:5000), the audio capture's audio (4001) and
// the transcoder's output (3001) go to the registered viewers, the raw-UDP
// clients and the loopback ports of the enabled streaming outputs. The video
// watchdog follows whether video arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/clock.h"
#include "daemon/media/loopback_receiver.h"
#include "daemon/media/media_fan_out.h"
#include "daemon/media/udp_client_list.h"
#include "daemon/media/video_watchdog.h"
#include "daemon/state/camera_presence.h"
#include "daemon/state/records.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class VideoRelay {
 public:
  VideoRelay(Records& records, CameraPresence& presence, ViewerLink& viewers, const Clock& clock);
  VideoRelay(const VideoRelay&) = delete;
  VideoRelay& operator=(const VideoRelay&) = delete;

  // The start-up, once each, in this order.
  void start_video_bridge();
  void start_transcode_input();
  void start_audio_source();
  void start_video_source();

  // Called by the status loop on every pass.
  void video_watchdog() { watchdog_.video_watchdog(); }
  // Rebuilds the raw-UDP client list from a udp_clients text; called at
  // start-up and whenever the setting changes, after the text is stored.
  void parse_udp_clients(std::string_view text) { udp_clients_.parse_udp_clients(text); }

  // The relay steps, for whichever thread holds a chunk.
  void route_video(const std::uint8_t* data, std::size_t length) { fan_out_.route_video(data, length); }
  void fan_out_video(const std::uint8_t* data, std::size_t length) { fan_out_.fan_out_video(data, length); }
  void fan_out_audio(const std::uint8_t* data, std::size_t length) { fan_out_.fan_out_audio(data, length); }
  // One chunk from framepump: false when it was dropped because the camera
  // is disabled, and the video receiver pauses.
  bool relay_video_chunk(const std::uint8_t* data, std::size_t length);

  bool video_connected() const { return watchdog_.video_connected(); }
  std::shared_ptr<const UdpClients> udp_clients() const { return udp_clients_.snapshot(); }

 private:
  void receive_video_chunk(const std::uint8_t* data, std::size_t length);

  Records& records_;
  ViewerLink& viewers_;
  UdpClientList udp_clients_;
  MediaFanOut fan_out_;
  VideoWatchdog watchdog_;
  LoopbackReceiver video_in_;
  LoopbackReceiver audio_in_;
  LoopbackReceiver transcoded_in_;
};

}  // namespace qbx
