// quillerbandix: the box's daemon. Takes no arguments; reads
// "quillerbandix.conf" from its working directory.
#include <memory>

#include "common/log.h"
#include "common/shared_records.h"
#include "daemon/core/daemon.h"

int main() {
  qbx::HudRecord* hud = qbx::open_hud_record();
  std::unique_ptr<qbx::HudRecord> private_hud;
  if (hud == nullptr) {
    // The box still relays and obeys without it; only the siblings go blind.
    qbx::log_line("cannot map %s, status stays private\n", qbx::kHudRecordName);
    private_hud = std::make_unique<qbx::HudRecord>();
    hud = private_hud.get();
  }
  auto daemon = std::make_unique<qbx::Daemon>(*hud);
  daemon->start();
  daemon->run();
}
