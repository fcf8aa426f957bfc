// SIGINT and SIGTERM end camsim cleanly: the handler only sets a flag, which
// the waits of the server look at at least every kStopCheckMs.
#pragma once

namespace qbx::camsim {

inline constexpr int kStopCheckMs = 100;

// Installs the handler without SA_RESTART, so a signal also cuts a wait short.
void install_stop_signals();
bool stop_requested();

}  // namespace qbx::camsim
