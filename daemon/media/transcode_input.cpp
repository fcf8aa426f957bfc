#include "daemon/media/transcode_input.h"

#include <pthread.h>

#include "common/pause.h"
#include "common/thread.h"
#include "daemon/media/loopback_udp.h"
#include "daemon/media/media_ports.h"

namespace qbx {

void TranscodeInput::start() {
  socket_ = bind_loopback_udp(media_port::kTranscodedIn);
  buffer_.resize(media_port::kMaxTranscodedChunk);
  start_detached_thread([this] {
    pthread_setname_np(pthread_self(), "transcode input");
    receive_forever();
  });
}

void TranscodeInput::receive_forever() {
  for (;;) {
    const auto received = receive_datagram(socket_.get(), buffer_.data(), buffer_.size());
    if (!received) {
      pause_us(kPauseAfterFailedReceiveUs);
      continue;
    }
    if (*received == 0) continue;  // an empty datagram carries no video
    fan_out_.fan_out_video(buffer_.data(), *received);
  }
}

}  // namespace qbx
