// The viewer camera commands on the real packet link (the sandbox's loopback
// port 5001), with the real camera operations, gimbal and control loop. The
// test stands where packetpump would and reads every datagram the daemon
// sends. The playback commands' waits are noted on the link itself, as a
// marker datagram per wait, so that packets and waits come in one sequence.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/command_pause.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera_commands/camera_command_router.h"
#include "daemon/inputs/control_loop.h"
#include "tests/support/camera_packets.h"
#include "tests/support/fake_clock.h"
#include "tests/support/link_peer.h"
#include "tests/support/operations_rig.h"

namespace qbx::test {

inline constexpr std::int32_t kNow = 4711;

// Only the waits of `sent` (what remains with the data link down).
std::vector<Sent> waits_of(const std::vector<Sent>& sent);

// Notes each wait as a marker datagram on the link instead of sleeping, and
// lets a test act at a wait (as the camera would while a button is held).
class NotingPause final : public CommandPause {
 public:
  explicit NotingPause(LinkPeer& peer) : peer_(peer) {}
  void wait(std::chrono::milliseconds duration) const override;
  std::function<void(std::chrono::milliseconds)> on_wait;

 private:
  LinkPeer& peer_;
};

struct CommandsRig : OperationsRig {
  FakeClock clock{kNow};
  Gimbal gimbal{link, records, motion, operations, clock};
  NotingPause pause{peer};
  CameraCommandRouter commands{link, records, camera, motion, operations, gimbal, pause};
  BootPartition boot;
  ConfigWriter config_writer{records, boot};
  ControlLoop loop{link, records, camera, motion, gimbal, operations, config_writer, clock, pause};
};

struct Outcome {
  std::vector<std::string> packets;
  std::string log;      // standard error
  std::string printed;  // standard output
};

// Runs one JSON command on the rig's handler and collects what it did.
Outcome run_command(CommandsRig& rig, const char* json);

// One command of a table: the rig before it, the command, and what it sends,
// logs and changes.
struct CommandCase {
  std::string name;
  std::string json;
  std::vector<Sent> sent = {};
  std::string log = "";
  std::string printed = "";
  std::function<void(CommandsRig&)> given = {};
  std::function<void(CommandsRig&)> then = {};
};

// Runs every case on a fresh rig with the data link up; each failure names
// its case.
void expect_cases(const std::vector<CommandCase>& cases);
// The same with the data link down: only the log lines, the waits and the
// state changes remain.
void expect_cases_with_link_down(const std::vector<CommandCase>& cases);

}  // namespace qbx::test
