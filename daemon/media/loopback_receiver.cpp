#include "daemon/media/loopback_receiver.h"

#include <pthread.h>

#include "common/pause.h"
#include "common/thread.h"
#include "daemon/media/loopback_udp.h"

namespace qbx {

void LoopbackReceiver::open_socket() {
  socket_ = bind_loopback_udp(settings_.port);
  if (settings_.socket_buffer_bytes > 0) set_socket_buffers(socket_.get(), settings_.socket_buffer_bytes);
}

void LoopbackReceiver::start() {
  buffer_.resize(settings_.max_datagram);
  start_detached_thread([this] {
    pthread_setname_np(pthread_self(), settings_.thread_name);
    receive_forever();
  });
}

void LoopbackReceiver::receive_forever() {
  for (;;) {
    const auto received = receive_datagram(socket_.get(), buffer_.data(), buffer_.size());
    if (!received) {
      pause_us(settings_.pause_after_failed_receive_us);
      continue;
    }
    // An empty datagram carries no media and says nothing about the link.
    if (*received == 0) continue;
    handler_(buffer_.data(), *received);
  }
}

}  // namespace qbx
