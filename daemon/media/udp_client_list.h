// The raw-UDP destinations of the udp_clients setting: up to 10 entries of a
// host text and a port, in the order of the text. Video goes to host:port,
// audio to host:port + 1.
//
// The fan-out threads may read the list while it is rebuilt. Each rebuild
// makes a whole new list and publishes it at once; a reader holds the list it
// took until it is done, so it never sees a half-built one and never waits
// for a rebuild.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

namespace qbx {

struct UdpClient {
  char host[20];      // as written in the text, at most 19 characters
  std::int32_t port;  // the port text's decimal number, 0 if none
  // Where video and audio go, resolved when the list is built. Nothing when
  // the host is no dotted IPv4 address or the port (port + 1 for audio) is
  // no UDP port from 1 to 65535 (audio also needs a good video port): such
  // an entry keeps its place in the list but is not sent to.
  std::optional<sockaddr_in> video;
  std::optional<sockaddr_in> audio;
};

struct UdpClients {
  static constexpr int kMaxEntries = 10;

  std::array<UdpClient, kMaxEntries> entries{};
  int count = 0;

  std::span<const UdpClient> valid() const { return {entries.data(), static_cast<std::size_t>(count)}; }
};

class UdpClientList {
 public:
  UdpClientList() : current_(std::make_shared<const UdpClients>()) {}
  UdpClientList(const UdpClientList&) = delete;
  UdpClientList& operator=(const UdpClientList&) = delete;

  // Rebuilds the list from a udp_clients text such as
  // "192.168.1.10:3000,192.168.1.11:3000".
  void parse_udp_clients(std::string_view text);
  void clear() { publish(std::make_shared<const UdpClients>()); }

  // The current list, whole, for as long as the caller keeps it.
  std::shared_ptr<const UdpClients> snapshot() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  // The list replaced goes when the last reader that took it lets it go.
  void publish(std::shared_ptr<const UdpClients> clients) {
    std::lock_guard lock(mutex_);
    current_.swap(clients);
  }

  // Held only to copy or replace the pointer, never while a list is built
  // or read.
  mutable std::mutex mutex_;
  std::shared_ptr<const UdpClients> current_;  // guarded by mutex_
};

// The steps of parse_udp_clients on their own: the list that a text gives.
UdpClients read_udp_clients(std::string_view text);

}  // namespace qbx
