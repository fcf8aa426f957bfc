// The loopback UDP ports of the video and audio relay (all on 127.0.0.1) and
// the largest datagram each input takes; longer ones are cut by the receive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx::media_port {

inline constexpr std::uint16_t kVideoIn = 5000;       // from framepump
inline constexpr std::uint16_t kAudioIn = 4001;       // from the audio capture
inline constexpr std::uint16_t kTranscodedIn = 3001;  // back from the transcoder

inline constexpr std::uint16_t kTranscoder = 3000;
inline constexpr std::uint16_t kRtmpVideo = 3002;
inline constexpr std::uint16_t kMpegtsVideo = 3003;
inline constexpr std::uint16_t kTcpVideo = 3004;
inline constexpr std::uint16_t kRtspVideo = 3005;
inline constexpr std::uint16_t kRtmpAudio = 4002;
inline constexpr std::uint16_t kMpegtsAudio = 4003;
inline constexpr std::uint16_t kTcpAudio = 4004;
inline constexpr std::uint16_t kLocalVideo = 6000;

inline constexpr std::size_t kMaxVideoChunk = 60000;
inline constexpr std::size_t kMaxAudioChunk = 30000;
inline constexpr std::size_t kMaxTranscodedChunk = 10000;

}  // namespace qbx::media_port
