#include "daemon/media/video_source.h"

#include <pthread.h>

#include "common/pause.h"
#include "common/relaxed.h"
#include "common/thread.h"
#include "daemon/media/loopback_udp.h"
#include "daemon/media/media_ports.h"

namespace qbx {

void VideoSource::open_socket() {
  socket_ = bind_loopback_udp(media_port::kVideoIn);
  set_socket_buffers(socket_.get(), kSocketBufferBytes);
}

void VideoSource::start() {
  buffer_.resize(media_port::kMaxVideoChunk);
  start_detached_thread([this] {
    pthread_setname_np(pthread_self(), "video source");
    receive_forever();
  });
}

void VideoSource::receive_forever() {
  for (;;) {
    const auto received = receive_datagram(socket_.get(), buffer_.data(), buffer_.size());
    if (!received) {
      pause_us(kPauseAfterFailedReceiveUs);
      continue;
    }
    // An empty datagram carries no video and says nothing about the link.
    if (*received == 0) continue;
    if (!relay_chunk(buffer_.data(), *received)) pause_us(kPauseWhileCameraDisabledUs);
  }
}

bool VideoSource::relay_chunk(const std::uint8_t* data, std::size_t length) {
  const ConfigRecord& config = records_.config_record();
  if (load_relaxed(config.camera_disabled)) return false;
  watchdog_.video_arrived();
  fan_out_.route_video(data, length);
  if (!load_relaxed(config.disable_video_stream) && viewers_.local_video_enabled()) {
    fan_out_.send_local_video(data, length);
  }
  return true;
}

}  // namespace qbx
