// The software version, 0.21.12: shown as "v.0.21.12" in the HUD, reported
// as "0.21.12" in the configuration and as three bytes to viewers.
#pragma once

namespace qbx {

inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 21;
inline constexpr int kVersionPatch = 12;

}  // namespace qbx
