#include "daemon/control/telemetry.h"

namespace qbx {

void Telemetry::start_telemetry_thread() {}
void Telemetry::data_link_watchdog() {}

}  // namespace qbx
