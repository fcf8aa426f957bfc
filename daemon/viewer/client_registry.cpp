#include "daemon/viewer/client_registry.h"

#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"

namespace qbx {

ClientSlot* ClientRegistry::find(std::string_view address, int port) {
  for (auto& slot : slots_) {
    if (slot.occupied() && slot.port == port && text_of(slot.address) == address) return &slot;
  }
  return nullptr;
}

bool ClientRegistry::register_client(std::string_view address, int port, std::uint8_t flags,
                                     std::int32_t now) {
  std::lock_guard lock(mutex_);
  if (ClientSlot* known = find(address, port)) {
    known->last_seen = now;
    known->flags = flags;
    return false;
  }
  for (auto& slot : slots_) {
    if (slot.occupied()) continue;
    copy_text(slot.address, address);
    slot.port = port;
    slot.flags = flags;
    slot.last_seen = now;
    return true;
  }
  return false;
}

bool ClientRegistry::unregister_client(std::string_view address, int port) {
  std::lock_guard lock(mutex_);
  ClientSlot* known = find(address, port);
  if (known == nullptr) return false;
  *known = ClientSlot{};
  return true;
}

int ClientRegistry::sweep(std::int32_t now) {
  std::lock_guard lock(mutex_);
  int occupied = 0;
  for (auto& slot : slots_) {
    if (!slot.occupied()) continue;
    if (elapsed_ms(now, slot.last_seen) > kSilenceLimitMs) {
      log_line("Client %s:%d lost\n", slot.address, slot.port);
      slot = ClientSlot{};
    } else {
      ++occupied;
    }
  }
  return occupied;
}

std::array<ClientSlot, ClientRegistry::kSlots> ClientRegistry::slots() const {
  std::lock_guard lock(mutex_);
  return slots_;
}

}  // namespace qbx
