// Sends each video or audio chunk to everyone who takes it: viewers, raw-UDP
// clients and the enabled streaming outputs' loopback ports. Nothing is
// copied on the way (the viewer link adds the viewers' frame headers), and
// sends that need no pause between them share one system call, since at
// video rates the calls, not the bytes, are what costs.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "common/unique_fd.h"
#include "daemon/media/udp_client_list.h"
#include "daemon/state/records.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class MediaFanOut {
 public:
  // After each raw-UDP video client's send, so that the clients' datagrams
  // do not leave as one burst.
  static constexpr long kUdpClientPauseUs = 5;

  MediaFanOut(Records& records, ViewerLink& viewers, const UdpClientList& udp_clients);
  MediaFanOut(const MediaFanOut&) = delete;
  MediaFanOut& operator=(const MediaFanOut&) = delete;

  // The unbound sending sockets: one for the raw-UDP video clients, one for
  // the transcoder (3000), one for the video of the streaming outputs
  // (3002-3005), one for 6000 and one for all audio outputs. Called once
  // before any chunk is relayed.
  void open_sockets();

  // A video chunk from framepump: to the transcoder alone while transcoding
  // is on (its result comes back through fan_out_video), else fan_out_video.
  void route_video(const std::uint8_t* data, std::size_t length);
  void fan_out_video(const std::uint8_t* data, std::size_t length);
  void fan_out_audio(const std::uint8_t* data, std::size_t length);
  // The untranscoded video to the one further local consumer (port 6000).
  void send_local_video(const std::uint8_t* data, std::size_t length);

 private:
  // A loopback output: its socket and fixed destination.
  struct Output {
    explicit Output(std::uint16_t port);
    void send(const std::uint8_t* data, std::size_t length) const;

    UniqueFd socket;
    sockaddr_in to;
  };

  Records& records_;
  ViewerLink& viewers_;
  const UdpClientList& udp_clients_;
  UniqueFd udp_video_socket_;
  Output transcoder_;
  Output local_video_;
  UniqueFd streaming_video_socket_;
  sockaddr_in rtmp_video_;
  sockaddr_in mpegts_video_;
  sockaddr_in tcp_video_;
  sockaddr_in rtsp_video_;
  // The audio outputs share one socket.
  UniqueFd audio_socket_;
  sockaddr_in rtmp_audio_;
  sockaddr_in mpegts_audio_;
  sockaddr_in tcp_audio_;
};

}  // namespace qbx
