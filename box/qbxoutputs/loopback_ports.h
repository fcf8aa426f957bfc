// The daemon's loopback UDP ports that the outputs read and the transcoder
// answers on, all on 127.0.0.1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx::outputs::loopback_port {

inline constexpr std::uint16_t kTranscoderInput = 3000;
inline constexpr std::uint16_t kTranscodedOutput = 3001;  // the daemon's transcode input
inline constexpr std::uint16_t kRtmpVideo = 3002;
inline constexpr std::uint16_t kMpegtsVideo = 3003;
inline constexpr std::uint16_t kTcpVideo = 3004;
inline constexpr std::uint16_t kRtmpAudio = 4002;
inline constexpr std::uint16_t kMpegtsAudio = 4003;
inline constexpr std::uint16_t kTcpAudio = 4004;

// The largest datagram the daemon's transcode input takes.
inline constexpr std::size_t kMaxTranscodedDatagram = 10000;

}  // namespace qbx::outputs::loopback_port
