// The box's own display, panelview, which shows the camera's video in the
// format it found at its start.
#pragma once

namespace qbx {

// Ends panelview without waiting for it; the box's scripts start it again,
// in the video's new format.
void restart_local_display();

}  // namespace qbx
