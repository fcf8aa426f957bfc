// Which of the viewers' JSON commands run in the slow lane: those that hold
// their thread for seconds on purpose and change no setting, so that a
// quick command sent after one of them may run before it ends and find the
// settings as it would have found them.
#pragma once

#include "daemon/viewer/command_handlers.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

CommandLane command_lane(const JsonCommand& command);

}  // namespace qbx
