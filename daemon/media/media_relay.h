// The live media path: framepump's video, the sound card's audio and the
// transcoder's output come in on loopback ports (media_ports.h) and leave
// unchanged for the viewers, the raw-UDP clients and the enabled streaming
// outputs. The video watchdog lives here because only the video input sees
// when video stops.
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

class MediaRelay {
 public:
  MediaRelay(Records& records, CameraPresence& presence, ViewerLink& viewers, const Clock& clock);
  MediaRelay(const MediaRelay&) = delete;
  MediaRelay& operator=(const MediaRelay&) = delete;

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
