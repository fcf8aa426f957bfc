// Writes the camera's outgoing stream. With fragmenting on, the bytes leave in
// random pieces of 1 to max_piece bytes with a short pause after each, as from
// a camera on a busy radio link, so that the box's reader meets packets cut
// at every place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>

namespace qbx::camsim {

struct Fragmenting {
  std::size_t max_piece = 8;
  std::uint32_t seed = 1;
};

class StreamWriter {
 public:
  // Writes all of a piece; false when the connection is lost.
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;

  StreamWriter(Sink sink, std::optional<Fragmenting> fragmenting);

  bool write(std::span<const std::uint8_t> bytes);

 private:
  bool write_in_pieces(std::span<const std::uint8_t> bytes);

  Sink sink_;
  std::optional<Fragmenting> fragmenting_;
  std::mt19937 random_;
};

// A sink that sends on a connected stream socket.
StreamWriter::Sink socket_sink(int fd);

}  // namespace qbx::camsim
