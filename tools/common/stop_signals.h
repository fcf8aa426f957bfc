// SIGINT and SIGTERM end a tool in order: the handler only sets a flag. A
// tool's waits look at it at least every kStopCheckMs (camsim, relaysim), or
// the tool keeps both signals blocked but while it waits, with the mask that
// block_stop_signals gives, so that a signal either ends that wait or is seen
// before the next one (qbxview).
#pragma once

#include <signal.h>

namespace qbx {

inline constexpr int kStopCheckMs = 100;

// Installs the handler without SA_RESTART, so a signal also cuts a wait short.
void install_stop_signals();
bool stop_requested();
// Blocks both signals; the signal mask to wait under, the one from before
// without them.
sigset_t block_stop_signals();

}  // namespace qbx
