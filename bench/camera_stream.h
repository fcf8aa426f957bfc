// The camera's video as the benches play it: camsim's test clip (the DM368
// kind, whose sequence parameter sets begin 00 00 00 01 67), its pictures
// back to back and looped, which is what the camera's video service sends.
// Also the check that what a pump passes on continues that stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qbx::bench {

struct CameraStream {
  std::vector<std::uint8_t> bytes;
  // Where each picture ends in `bytes`, in order; the last is bytes.size().
  std::vector<std::size_t> picture_ends;
};

// camsim's clip, made with ffmpeg on first use (see tools/camsim); nothing,
// after a line on standard error, when it can be neither found nor made.
std::optional<CameraStream> load_camera_stream();

// Follows one consumer's datagrams through the looped stream by their sizes
// and first bytes (kHead of them): a datagram lost, repeated or out of order
// puts the next one's head where the stream holds other bytes. A datagram
// that begins with `prefix` where the stream does not (framepump's keyframe
// prefix in front of a chunk) counts as the prefix and the stream after it.
// The heads are enough for the order; that the bytes arrive unchanged is
// the tests' business, and taking in whole datagrams would cost the bench
// as much CPU as the pump it measures.
class StreamCheck {
 public:
  StreamCheck(std::span<const std::uint8_t> stream, std::span<const std::uint8_t> prefix = {})
      : stream_(stream), prefix_(prefix) {}

  static constexpr std::size_t kHead = 32;

  // The datagram's size and its first min(size, kHead) bytes.
  void take(const std::uint8_t* head, std::size_t size);
  // Starts afresh at the beginning of the stream.
  void reset();

  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t datagrams() const { return datagrams_; }
  std::uint64_t prefixes() const { return prefixes_; }
  // Datagrams that did not continue the stream: a loss, a reordering or a
  // change of bytes. The check then goes on from where the datagram's head
  // is found in the stream.
  std::uint64_t breaks() const { return breaks_; }
  // The first break: how many stream bytes had come before it.
  std::optional<std::uint64_t> first_break() const { return first_break_; }

 private:
  bool continues(const std::uint8_t* bytes, std::size_t size, std::size_t at) const;
  void resync(const std::uint8_t* head, std::size_t head_size, std::size_t size);

  std::span<const std::uint8_t> stream_;
  std::span<const std::uint8_t> prefix_;
  std::size_t at_ = 0;  // where in the stream the next datagram goes on
  std::uint64_t bytes_ = 0;
  std::uint64_t datagrams_ = 0;
  std::uint64_t prefixes_ = 0;
  std::uint64_t breaks_ = 0;
  std::optional<std::uint64_t> first_break_;
};

}  // namespace qbx::bench
