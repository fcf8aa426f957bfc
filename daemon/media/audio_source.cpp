#include "daemon/media/audio_source.h"

#include <pthread.h>

#include "common/pause.h"
#include "common/thread.h"
#include "daemon/media/loopback_udp.h"
#include "daemon/media/media_ports.h"

namespace qbx {

void AudioSource::start() {
  socket_ = bind_loopback_udp(media_port::kAudioIn);
  buffer_.resize(media_port::kMaxAudioChunk);
  start_detached_thread([this] {
    pthread_setname_np(pthread_self(), "audio source");
    receive_forever();
  });
}

void AudioSource::receive_forever() {
  for (;;) {
    const auto received = receive_datagram(socket_.get(), buffer_.data(), buffer_.size());
    if (!received) {
      pause_us(kPauseAfterFailedReceiveUs);
      continue;
    }
    if (*received == 0) continue;  // an empty datagram carries no audio
    fan_out_.fan_out_audio(buffer_.data(), *received);
  }
}

}  // namespace qbx
