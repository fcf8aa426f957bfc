// Milliseconds on the wall clock as a wrapping signed 32-bit count. Every
// time-out compares 32-bit differences of it, so it stays right across the
// wrap.
#pragma once

#include <cstdint>

namespace qbx {

std::int32_t now_ms();

// `now - since` as a 32-bit difference.
constexpr std::int32_t elapsed_ms(std::int32_t now, std::int32_t since) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(since));
}

// The time source of code that waits on `now_ms` differences; tests hand in
// one they can move by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int32_t now_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int32_t now_ms() const override { return qbx::now_ms(); }
};

}  // namespace qbx
