// TranscodeInput: the thread that takes the transcoder's output on
// 127.0.0.1:3001 and fans it out as the video.
#pragma once

#include <vector>

#include "common/unique_fd.h"
#include "daemon/media/media_fan_out.h"

namespace qbx {

class TranscodeInput {
 public:
  // Only after a receive that failed: an empty datagram is passed over at
  // once, so that a flood of them cannot stall the input.
  static constexpr long kPauseAfterFailedReceiveUs = 5000;

  explicit TranscodeInput(MediaFanOut& fan_out) : fan_out_(fan_out) {}
  TranscodeInput(const TranscodeInput&) = delete;
  TranscodeInput& operator=(const TranscodeInput&) = delete;

  // Binds the input socket and starts the receiver thread.
  void start();

 private:
  [[noreturn]] void receive_forever();

  MediaFanOut& fan_out_;
  UniqueFd socket_;
  std::vector<std::uint8_t> buffer_;  // the receiver thread's only
};

}  // namespace qbx
