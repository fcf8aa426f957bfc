// CameraReader: the camera's byte stream, cut into packets so that each
// datagram to the daemon holds one whole packet with a good CRC and the
// daemon never has to reassemble; the tap client gets the raw bytes.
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
