// Who gets the box's frames: at most 10 viewers, each known by address and
// port. Viewers leave without a word when their app or network goes, so a
// registration lasts only 5 seconds unless repeated.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace qbx {

struct ClientSlot {
  char address[20];  // dotted IPv4 text; empty = free
  std::int32_t port;
  std::int32_t last_seen;  // now_ms of the last registration
  std::uint8_t flags;      // bit 0: only data (channel 0)

  bool occupied() const { return address[0] != '\0'; }
  bool only_data() const { return (flags & kOnlyData) != 0; }

  static constexpr std::uint8_t kOnlyData = 1;
};

class ClientRegistry {
 public:
  static constexpr int kSlots = 10;
  static constexpr std::int32_t kSilenceLimitMs = 5000;

  // True when the viewer took a new slot; false when it was refreshed (its
  // flags replaced) or the registry is full.
  bool register_client(std::string_view address, int port, std::uint8_t flags, std::int32_t now);
  bool unregister_client(std::string_view address, int port);
  // Frees the slots silent for more than kSilenceLimitMs; returns how many
  // stay occupied.
  int sweep(std::int32_t now);
  // A consistent copy of all slots, taken at once.
  std::array<ClientSlot, kSlots> slots() const;

 private:
  ClientSlot* find(std::string_view address, int port);

  mutable std::mutex mutex_;
  std::array<ClientSlot, kSlots> slots_{};  // guarded by mutex_
};

}  // namespace qbx
