// What framepump and packetpump share as processes: the start up to their
// own sockets, and the end at once on any failure.
#pragma once

#include "common/shared_records.h"

namespace qbx {

// Maps the HUD record, gives up when a viewer has the camera disabled
// ("camera disabled"), says "using interface <interface>" and pins
// `camera_address` to that interface. The record, or nullptr when the pump
// must end with its failure code.
HudRecord* start_pump(const char* interface, const char* camera_address);

// HudRecord byte 186, set by the daemon while a viewer has the camera
// disabled.
bool camera_disabled(const HudRecord& hud);

// Ends the process at once with `code`. _exit, because the other threads are
// still running and must not see anything torn down under them.
[[noreturn]] void end_process(int code);

}  // namespace qbx
