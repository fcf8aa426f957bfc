#include "daemon/media/media_fan_out.h"

#include <memory>

#include "common/pause.h"
#include "common/relaxed.h"
#include "common/send_messages.h"
#include "daemon/media/loopback_udp.h"
#include "daemon/media/media_ports.h"

namespace qbx {
namespace {

constexpr int kVideoToViewers = 1;
constexpr int kAudioToViewers = 2;

}  // namespace

MediaFanOut::Output::Output(std::uint16_t port) : to(loopback_address(port)) {}

void MediaFanOut::Output::send(const std::uint8_t* data, std::size_t length) const {
  send_datagram_to(socket.get(), data, length, to);
}

MediaFanOut::MediaFanOut(Records& records, ViewerLink& viewers, const UdpClientList& udp_clients)
    : records_(records),
      viewers_(viewers),
      udp_clients_(udp_clients),
      transcoder_(media_port::kTranscoder),
      local_video_(media_port::kLocalVideo),
      rtmp_video_(loopback_address(media_port::kRtmpVideo)),
      mpegts_video_(loopback_address(media_port::kMpegtsVideo)),
      tcp_video_(loopback_address(media_port::kTcpVideo)),
      rtsp_video_(loopback_address(media_port::kRtspVideo)),
      rtmp_audio_(loopback_address(media_port::kRtmpAudio)),
      mpegts_audio_(loopback_address(media_port::kMpegtsAudio)),
      tcp_audio_(loopback_address(media_port::kTcpAudio)) {}

void MediaFanOut::open_sockets() {
  udp_video_socket_ = open_udp_socket();
  transcoder_.socket = open_udp_socket();
  local_video_.socket = open_udp_socket();
  streaming_video_socket_ = open_udp_socket();
  audio_socket_ = open_udp_socket();
}

void MediaFanOut::route_video(const std::uint8_t* data, std::size_t length) {
  if (load_relaxed(records_.config_record().video_transcode_enabled)) {
    transcoder_.send(data, length);
    return;
  }
  fan_out_video(data, length);
}

// Each flag is read at the moment of its step.
void MediaFanOut::fan_out_video(const std::uint8_t* data, std::size_t length) {
  const ConfigRecord& config = records_.config_record();
  if (!load_relaxed(config.disable_video_stream)) viewers_.send_to_viewers(data, length, kVideoToViewers);
  if (load_relaxed(config.udp_enabled)) {
    const auto clients = udp_clients_.snapshot();
    for (const UdpClient& client : clients->valid()) {
      if (!client.video) continue;
      send_datagram_to(udp_video_socket_.get(), data, length, *client.video);
      pause_us(kUdpClientPauseUs);
    }
  }
  SameDatagram<4> streaming(data, length);
  if (load_relaxed(config.rtmp_enabled)) streaming.add(rtmp_video_);
  if (load_relaxed(config.mpegts_enabled)) streaming.add(mpegts_video_);
  if (load_relaxed(config.tcp_enabled)) streaming.add(tcp_video_);
  if (load_relaxed(config.rtsp_enabled)) streaming.add(rtsp_video_);
  streaming.send(streaming_video_socket_.get());
}

void MediaFanOut::fan_out_audio(const std::uint8_t* data, std::size_t length) {
  const ConfigRecord& config = records_.config_record();
  viewers_.send_to_viewers(data, length, kAudioToViewers);
  SameDatagram<UdpClients::kMaxEntries + 3> audio(data, length);
  // Held until the send, which points at its addresses.
  std::shared_ptr<const UdpClients> clients;
  if (load_relaxed(config.udp_enabled)) {
    clients = udp_clients_.snapshot();
    for (const UdpClient& client : clients->valid()) {
      if (client.audio) audio.add(*client.audio);
    }
  }
  if (load_relaxed(config.rtmp_enabled)) audio.add(rtmp_audio_);
  if (load_relaxed(config.mpegts_enabled)) audio.add(mpegts_audio_);
  if (load_relaxed(config.tcp_enabled)) audio.add(tcp_audio_);
  audio.send(audio_socket_.get());
}

void MediaFanOut::send_local_video(const std::uint8_t* data, std::size_t length) {
  local_video_.send(data, length);
}

}  // namespace qbx
