// One run of qbxview against a box: register and renew the registration
// every second, send the commands, print what the box sends and store its
// media, until a stop signal, --count or --duration; then unregister.
#pragma once

#include "tools/qbxview/options.h"
#include "tools/qbxview/stop_signals.h"

namespace qbx::qbxview {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnanswered = 3;

// The exit status.
int run_qbxview(const Options& options, const StopSignals& stop);

}  // namespace qbx::qbxview
