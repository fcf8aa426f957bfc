// The fan-out that every relay of relay_bench makes (the daemon's video
// relay with transcoding off: 10 viewers, 10 raw-UDP clients, the four
// streaming ports), and the marks the bench writes into each chunk so that
// its consumers can tell which datagram completes which chunk.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/unique_fd.h"

namespace qbx::bench {

inline constexpr int kViewers = 10;
inline constexpr int kUdpClients = 10;
inline constexpr std::uint16_t kFirstUdpClientPort = 7000;  // client i: video on 7000 + 2i
inline constexpr std::array<std::uint16_t, 4> kStreamingPorts = {3002, 3003, 3004, 3005};
inline constexpr std::size_t kMaxChunk = 60000;  // the largest framepump sends
inline constexpr std::size_t kFramePayload = 3992;
inline constexpr std::size_t kFrameHeader = 12;
inline constexpr std::size_t kMaxSlices = (kMaxChunk + kFramePayload - 1) / kFramePayload;
inline constexpr int kInputBufferBytes = 600000;  // as the daemon's video input

// The viewer frames of a chunk: one per 3992-byte slice.
inline std::uint32_t slices_of(std::size_t chunk_size) {
  return static_cast<std::uint32_t>((chunk_size + kFramePayload - 1) / kFramePayload);
}

// Each slice of a chunk (so each viewer frame's payload) starts with the
// chunk's number and the slice's.
struct Mark {
  std::uint64_t chunk;
  std::uint32_t slice;
};
inline constexpr std::size_t kMarkSize = sizeof Mark::chunk + sizeof Mark::slice;

inline void write_mark(std::uint8_t* at, const Mark& mark) {
  std::memcpy(at, &mark.chunk, sizeof mark.chunk);
  std::memcpy(at + sizeof mark.chunk, &mark.slice, sizeof mark.slice);
}

inline Mark read_mark(const std::uint8_t* at) {
  Mark mark{};
  std::memcpy(&mark.chunk, at, sizeof mark.chunk);
  std::memcpy(&mark.slice, at + sizeof mark.chunk, sizeof mark.slice);
  return mark;
}

inline std::int64_t realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

inline const sockaddr* as_sockaddr(const sockaddr_in& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

inline UniqueFd udp_socket() {
  return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

}  // namespace qbx::bench
