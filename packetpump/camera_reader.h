// CameraReader: reads the camera's byte stream, cuts it into packets and
// sends each good packet as one datagram to the daemon; the raw stream also
// goes to the tap client.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/packet_assembler.h"
#include "packetpump/pump_state.h"

namespace qbx::packetpump {

class CameraReader {
 public:
  explicit CameraReader(PumpState& state) : state_(state) {}

  // Ends the process on "illegal" in the stream (code 5) or on a failed
  // forward (code 1); otherwise runs for ever.
  [[noreturn]] void run();

 private:
  void take(const std::uint8_t* chunk, std::size_t n);
  bool forward(const std::uint8_t* packet, std::size_t length);

  PumpState& state_;
  PacketAssembler assembler_;
  bool data_active_ = false;
};

}  // namespace qbx::packetpump
