#include "tests/unit/camera_commands_fixture.h"

namespace qbx::test {
namespace {

void run_case(const CommandCase& c, bool link_up) {
  SCOPED_TRACE(c.name + ": " + c.json);
  CommandsRig rig;
  rig.link.set_data_link_up(link_up);
  if (c.given) c.given(rig);
  rig.peer.sent_packets();  // what the given steps sent is not the case's
  const int first_sequence = rig.peer.received();
  const Outcome outcome = run_command(rig, c.json.c_str());
  EXPECT_EQ(outcome.packets, datagrams(link_up ? c.sent : waits_of(c.sent), first_sequence));
  EXPECT_EQ(outcome.log, c.log);
  EXPECT_EQ(outcome.printed, c.printed);
  if (c.then) c.then(rig);
}

}  // namespace

std::vector<Sent> waits_of(const std::vector<Sent>& sent) {
  std::vector<Sent> waits;
  for (const Sent& entry : sent) {
    if (is_wait(entry)) waits.push_back(entry);
  }
  return waits;
}

void NotingPause::wait(std::chrono::milliseconds duration) const {
  peer_.note_wait(duration);
  if (on_wait) on_wait(duration);
}

Outcome run_command(CommandsRig& rig, const char* json) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  rig.commands.handle_camera_command(json);
  Outcome outcome;
  outcome.printed = testing::internal::GetCapturedStdout();
  outcome.log = testing::internal::GetCapturedStderr();
  outcome.packets = rig.peer.sent_packets();
  return outcome;
}

void expect_cases(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) run_case(c, true);
}

void expect_cases_with_link_down(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) run_case(c, false);
}

}  // namespace qbx::test
