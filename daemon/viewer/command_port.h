// The command port: viewers register and send their commands on UDP 4242,
// and the daemon's frames to them leave from the same socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/unique_fd.h"
#include "daemon/viewer/command_handlers.h"
#include "daemon/viewer/command_workers.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class CommandPort {
 public:
  static constexpr std::uint16_t kPort = 4242;
  static constexpr int kExitBindFailed = 100;
  static constexpr std::size_t kMaxDatagram = 131200;
  static constexpr std::size_t kMaxJsonCommand = 511;

  CommandPort(ViewerLink& viewers, CommandHandlers& handlers, JsonCommandSink& workers)
      : viewers_(viewers), handlers_(handlers), workers_(workers) {}
  CommandPort(const CommandPort&) = delete;
  CommandPort& operator=(const CommandPort&) = delete;

  // Binds the port and starts the receiver thread; ends the process with
  // kExitBindFailed when the port is taken.
  void start_command_port();

  // One datagram as it came from `address`:`port`; `datagram` has room for
  // a terminator after its `length` (> 0) bytes.
  void handle_datagram(std::uint8_t* datagram, std::size_t length, const char* address, int port);
  // The payload of a viewer frame (after its 12-byte header) from a viewer,
  // directly or through the relay server.
  void handle_viewer_command(const std::uint8_t* payload, std::size_t length, const char* address, int port);
  // Hands a JSON command (cut to kMaxJsonCommand characters) from the viewer
  // at `address` to the command workers.
  void start_json_command(const char* text, std::size_t length, const char* address);

 private:
  bool open_socket();
  void receive_forever();
  void register_sender(std::uint8_t flag_byte, const char* address, int port);

  ViewerLink& viewers_;
  CommandHandlers& handlers_;
  JsonCommandSink& workers_;
  UniqueFd socket_;
  std::vector<std::uint8_t> receive_buffer_;  // used by the receiver thread only
};

}  // namespace qbx
