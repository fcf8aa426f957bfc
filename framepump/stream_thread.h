// StreamThread: the one reader of the camera's stream. A read takes up to
// 300000 bytes, a whole burst, and the chunk goes as it came to the UDT
// client (as far as it keeps up) and the local copies on ports 30000 and
// 3010, and to the daemon's port 5000 (or standard output) with
// KeyframePrefix in front when the stream's kind needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/clock.h"
#include "framepump/client_feed.h"
#include "framepump/keyframe_prefix.h"
#include "framepump/loopback_outputs.h"
#include "framepump/pump_state.h"
#include "framepump/read_timing.h"

namespace qbx::framepump {

inline constexpr std::size_t kLargestRead = 300000;

class StreamThread {
 public:
  StreamThread(PumpState& state, const LoopbackOutputs& outputs, const Clock& clock);

  // Ends the process on a failed read or send (code 1) or a long gap
  // between reads (code 2); otherwise runs for ever.
  [[noreturn]] void run();

 private:
  void take(std::size_t length);
  void check_timing(std::size_t length);
  // Never waits for the client; see ClientFeed.
  void send_to_client(const std::uint8_t* chunk, std::size_t length);
  // The chunk as the daemon gets it: with KeyframePrefix in front when the
  // stream-kind check asks for it. The read buffer keeps room for that.
  std::uint8_t* check_stream_kind(std::uint8_t* chunk, std::size_t& length);
  void send_to_daemon(const std::uint8_t* chunk, std::size_t length);

  PumpState& state_;
  const LoopbackOutputs& outputs_;
  ReadTiming timing_;
  ClientFeed client_feed_;
  // KeyframePrefix's room, then the read area.
  std::vector<std::uint8_t> buffer_;
};

}  // namespace qbx::framepump
