// Video and audio from the receivers to the viewers and the local consumers:
// framepump's video (127.0.0.1:5000), the audio capture's audio (4001) and
// the transcoder's output (3001) go to the registered viewers, the raw-UDP
// clients and the loopback ports of the enabled streaming outputs. The video
// watchdog follows whether video arrives.
#pragma once

#include "common/clock.h"
#include "daemon/media/loopback_receiver.h"
#include "daemon/media/media_fan_out.h"
#include "daemon/media/udp_client_list.h"
#include "daemon/media/video_input.h"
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

  // The raw-UDP destinations, which a change of the udp_clients setting
  // rebuilds.
  UdpClientList& udp_clients() { return udp_clients_; }

 private:
  void receive_video_chunk(const std::uint8_t* data, std::size_t length);

  Records& records_;
  UdpClientList udp_clients_;
  MediaFanOut fan_out_;
  VideoWatchdog watchdog_;
  VideoInput video_input_;
  LoopbackReceiver video_in_;
  LoopbackReceiver audio_in_;
  LoopbackReceiver transcoded_in_;
};

}  // namespace qbx
