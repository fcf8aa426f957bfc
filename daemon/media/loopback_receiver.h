// LoopbackReceiver: the thread that takes the datagrams of one loopback UDP
// input (framepump's video, the audio capture, the transcoder) and hands
// each that carries bytes to its owner, in the order they came.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/unique_fd.h"

namespace qbx {

class LoopbackReceiver {
 public:
  struct Settings {
    const char* thread_name;
    std::uint16_t port;        // on 127.0.0.1
    std::size_t max_datagram;  // longer ones are cut
    // Only after a receive that failed: an empty datagram is passed over at
    // once, so that a flood of them cannot stall the input.
    long pause_after_failed_receive_us;
    // Receive and send buffers to ask for; 0 keeps the system's.
    int socket_buffer_bytes = 0;
  };
  // Runs on the receiver thread, which it may pause.
  using Handler = std::function<void(const std::uint8_t* data, std::size_t length)>;

  // The most datagrams taken by one receive: what waits when the thread
  // comes back from relaying, so that a burst costs one system call per
  // batch instead of one per datagram.
  static constexpr unsigned kBatch = 8;

  LoopbackReceiver(const Settings& settings, Handler handler);
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  // Binds the input socket; start() then runs the receiver thread.
  void open_socket();
  void start();

 private:
  [[noreturn]] void receive_forever();

  const Settings settings_;
  const Handler handler_;
  UniqueFd socket_;
  // The receiver thread's only: kBatch buffers of max_datagram bytes, each
  // behind one message of the batch.
  std::vector<std::uint8_t> buffers_;
  iovec parts_[kBatch];
  mmsghdr messages_[kBatch];
};

}  // namespace qbx
