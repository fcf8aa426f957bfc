// The daemon's parts that outside input reaches, wired as the daemon wires
// them but with none of their threads: a fuzz target hands its input to them
// and everything they do happens before it returns. A fresh rig for every
// input keeps each finding reproducible from its input alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/clock.h"
#include "common/command_pause.h"
#include "common/shared_records.h"
#include "daemon/box_settings/system_commands.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera/motion_state.h"
#include "daemon/camera_commands/camera_command_router.h"
#include "daemon/config/config_writer.h"
#include "daemon/core/command_router.h"
#include "daemon/media/media_listing.h"
#include "daemon/media/relay_client.h"
#include "daemon/media/udp_client_list.h"
#include "daemon/state/camera_presence.h"
#include "daemon/state/records.h"
#include "daemon/telemetry/telemetry.h"
#include "daemon/viewer/command_port.h"
#include "daemon/viewer/command_workers.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx::fuzz {

class StillClock final : public Clock {
 public:
  std::int32_t now_ms() const override { return 100'000; }
};

// Every wait of a command is over at once.
class NoPause final : public CommandPause {
 public:
  void wait(std::chrono::milliseconds) const override {}
};

// Runs each JSON command on the calling thread, as one of the daemon's
// workers would, but for "restart", which ends the process by design.
class CommandsAtOnce final : public JsonCommandSink {
 public:
  explicit CommandsAtOnce(CommandHandlers& handlers) : handlers_(handlers) {}
  bool submit(std::string_view sender, std::string_view text) override;

 private:
  CommandHandlers& handlers_;
};

struct DaemonRig {
  DaemonRig();
  DaemonRig(const DaemonRig&) = delete;
  DaemonRig& operator=(const DaemonRig&) = delete;

  HudRecord hud{};
  StillClock clock;
  Records records{hud};
  CameraPresence presence{records};
  CameraState camera;
  MotionState motion;
  ViewerLink viewers{records, clock};
  RelayClient relay{records};
  UdpClientList udp_clients;
  MediaListing media{records};
  CameraLink link{records};
  CameraOperations operations{link, records, camera, motion, media};
  Telemetry telemetry{link, records, presence, camera, motion, viewers, operations, clock};
  Gimbal gimbal{link, records, motion, operations, clock};
  BootPartition boot;
  ConfigWriter config_writer{records, boot};
  NoPause pause;
  SystemCommands system{records, config_writer, boot, viewers, udp_clients, pause};
  CameraCommandRouter camera_command_router{link, records, camera, motion, operations, gimbal, pause};
  CommandRouter router{link, gimbal, system, camera_command_router};
  CommandsAtOnce json_commands{router};
  CommandPort port{viewers, router, json_commands};
};

// The relay server the rig's configuration names.
inline constexpr const char* kRelayHost = "192.0.2.10";
inline constexpr int kRelayPort = 9999;

// An input taken as a series of datagrams: each a two-byte length
// (big-endian, held to what is left) and that many bytes.
template <class Each>
void for_each_datagram(const std::uint8_t* data, std::size_t size, Each&& each) {
  while (size >= 2) {
    std::size_t length = static_cast<std::size_t>(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (length > size) length = size;
    each(data, length);
    data += length;
    size -= length;
  }
}

}  // namespace qbx::fuzz
