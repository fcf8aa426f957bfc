#include "daemon/control/telemetry.h"

namespace qbx {

// The data link cannot come up before the camera link exists; nothing to
// watch yet.
void Telemetry::data_link_watchdog() {
}

}  // namespace qbx
