// HDMI output modes as the tvservice tool takes them: a group (0 CEA, 1 DMT)
// and a mode code.
#pragma once

namespace qbx {

// Writes group and code of a known mode text and returns true; leaves both
// untouched and returns false for an unknown text.
bool lookup_hdmi_mode(const char* mode_text, int& group, int& code);

}  // namespace qbx
