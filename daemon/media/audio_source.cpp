#include "daemon/media/audio_source.h"

#include <pthread.h>
#include <sys/socket.h>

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
    // A longer datagram is cut to the buffer's size.
    const ssize_t received = ::recv(socket_.get(), buffer_.data(), buffer_.size(), 0);
    if (received <= 0) {
      pause_us(kPauseAfterFailedReceiveUs);
      continue;
    }
    fan_out_.fan_out_audio(buffer_.data(), static_cast<std::size_t>(received));
  }
}

}  // namespace qbx
