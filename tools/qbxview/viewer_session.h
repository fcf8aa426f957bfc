// One run of qbxview against a box: register and renew the registration
// every second, send the commands, print what the box sends and store its
// media, until a stop signal, --count or --duration; then unregister.
#pragma once

#include <signal.h>

#include "tools/qbxview/options.h"

namespace qbx::qbxview {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
// A bad command line exits with tools::kExitUsage (2).
inline constexpr int kExitUnanswered = 3;

// The exit status. The stop signals (tools/common/stop_signals.h) are blocked
// but while the tool waits for datagrams, with `wait_mask`.
int run_qbxview(const Options& options, const sigset_t& wait_mask);

}  // namespace qbx::qbxview
