// SIGINT and SIGTERM end relaysim with its summary: the handler only sets a
// flag, which the server looks at after every datagram and at least every
// kStopCheckMs.
#pragma once

namespace qbx::relaysim {

inline constexpr int kStopCheckMs = 100;

// Installs the handler without SA_RESTART, so a signal also cuts a wait short.
void install_stop_signals();
bool stop_requested();

}  // namespace qbx::relaysim
