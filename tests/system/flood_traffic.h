// What anyone on the box's networks may send to the daemon's command port,
// for the flood test: random bytes, empty datagrams, viewer frames with
// garbage and viewer frames carrying JSON commands, drawn from a seeded
// generator so that a run can be replayed, and sent at a steady rate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/sockets.h"

namespace qbx::test {

inline constexpr std::size_t kMaxUdpDatagram = 65'507;  // over IPv4

// Would the daemon take `datagram` for a registration (sub-command 0; an
// empty payload reads as one)?
bool is_registration(std::string_view datagram);

// The datagrams of a flood, drawn from pools made once from the seed. None
// is a registration, which would take a slot that a viewer leaves for a
// moment.
class FloodMix {
 public:
  enum Kind { kNoise, kEmpty, kGarbageFrame, kJson, kKinds };
  static constexpr const char* kKindNames[kKinds] = {"random", "empty", "frames with garbage",
                                                     "JSON commands"};

  explicit FloodMix(std::uint32_t seed);

  std::string_view next_datagram();
  long count(Kind kind) const { return counts_[kind]; }

 private:
  std::size_t next(std::size_t bound);
  std::string random_bytes(std::size_t size);
  std::string noise();
  std::string garbage_frame();

  std::mt19937 random_;
  std::vector<std::string> noise_;
  std::vector<std::string> frames_;
  std::vector<std::string> commands_;
  long counts_[kKinds] = {};
};

struct FloodResult {
  long sent = 0;
  long left_out = 0;  // due while the sender was held up for longer than it catches up
  double seconds = 0;
};

// Sends `mix` to `to` at `per_second` datagrams for `duration`: a batch
// every millisecond of what is due by then, each datagram from the next of
// `hosts` in turn. A sender held up catches up by at most 50 ms.
FloodResult flood(FloodMix& mix, const std::vector<UniqueFd>& hosts, const Endpoint& to, long per_second,
                  std::chrono::milliseconds duration);

}  // namespace qbx::test
