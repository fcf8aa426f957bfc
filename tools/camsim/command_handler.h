// What the camera does with the box's packets: camera settings, shot types
// and capture (command set 0x02), the scene parameters (0x00), button reports
// (0x01, also the playback buttons), power (0x09) and the gimbal's angle,
// speed and horizon commands (0x04). A packet is known by its command
// set and id; one whose payload is too short for it, or that the camera does
// not know, changes nothing.
#pragma once

#include "tools/camsim/camera_model.h"
#include "tools/camsim/packet_view.h"

namespace qbx::camsim {

// Applies one good packet at the model's current time; false when the camera
// does not act on packets of its command set and id.
bool apply_command(const PacketView& packet, CameraModel& model);

}  // namespace qbx::camsim
