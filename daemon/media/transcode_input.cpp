#include "daemon/media/transcode_input.h"

#include <pthread.h>
#include <sys/socket.h>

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
    // A longer datagram is cut to the buffer's size; an empty one is
    // fanned out as it came.
    const ssize_t received = ::recv(socket_.get(), buffer_.data(), buffer_.size(), 0);
    if (received < 0) {
      pause_us(kPauseAfterFailedReceiveUs);
      continue;
    }
    fan_out_.fan_out_video(buffer_.data(), static_cast<std::size_t>(received));
  }
}

}  // namespace qbx
