#include "daemon/media/loopback_receiver.h"

#include <pthread.h>

#include <utility>

#include "common/pause.h"
#include "common/thread.h"
#include "daemon/media/loopback_udp.h"

namespace qbx {

LoopbackReceiver::LoopbackReceiver(const Settings& settings, Handler handler)
    : settings_(settings), handler_(std::move(handler)), buffers_(kBatch * settings.max_datagram) {
  for (unsigned i = 0; i < kBatch; ++i) {
    parts_[i] = {buffers_.data() + i * settings_.max_datagram, settings_.max_datagram};
    messages_[i] = {};
    messages_[i].msg_hdr.msg_iov = &parts_[i];
    messages_[i].msg_hdr.msg_iovlen = 1;
  }
}

void LoopbackReceiver::open_socket() {
  socket_ = bind_loopback_udp(settings_.port);
  if (settings_.socket_buffer_bytes > 0) set_socket_buffers(socket_.get(), settings_.socket_buffer_bytes);
}

void LoopbackReceiver::start() {
  start_detached_thread([this] {
    pthread_setname_np(pthread_self(), settings_.thread_name);
    receive_forever();
  });
}

void LoopbackReceiver::receive_forever() {
  for (;;) {
    const auto received = receive_datagrams(socket_.get(), messages_, kBatch);
    if (!received) {
      pause_us(settings_.pause_after_failed_receive_us);
      continue;
    }
    for (std::size_t i = 0; i < *received; ++i) {
      // An empty datagram carries no media and says nothing about the link.
      if (messages_[i].msg_len == 0) continue;
      handler_(static_cast<const std::uint8_t*>(parts_[i].iov_base), messages_[i].msg_len);
    }
  }
}

}  // namespace qbx
