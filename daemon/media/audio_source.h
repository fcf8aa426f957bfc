// AudioSource: the thread that takes the audio capture's chunks on
// 127.0.0.1:4001 and fans each out.
#pragma once

#include <vector>

#include "common/unique_fd.h"
#include "daemon/media/media_fan_out.h"

namespace qbx {

class AudioSource {
 public:
  // Only after a receive that failed: an empty datagram is passed over at
  // once, so that a flood of them cannot stall the input.
  static constexpr long kPauseAfterFailedReceiveUs = 500'000;

  explicit AudioSource(MediaFanOut& fan_out) : fan_out_(fan_out) {}
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  // Binds the input socket and starts the receiver thread.
  void start();

 private:
  [[noreturn]] void receive_forever();

  MediaFanOut& fan_out_;
  UniqueFd socket_;
  std::vector<std::uint8_t> buffer_;  // the receiver thread's only
};

}  // namespace qbx
