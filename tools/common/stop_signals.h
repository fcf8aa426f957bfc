// SIGINT and SIGTERM end a tool in order (camsim, relaysim): the handler
// only sets a flag, which the tool's waits look at at least every
// kStopCheckMs.
#pragma once

namespace qbx {

inline constexpr int kStopCheckMs = 100;

// Installs the handler without SA_RESTART, so a signal also cuts a wait short.
void install_stop_signals();
bool stop_requested();

}  // namespace qbx
