// quillerbandix: the box's daemon. Takes no arguments; reads
// "quillerbandix.conf" from its working directory.
#include <memory>

#include "common/log.h"
#include "common/service_notify.h"
#include "common/shared_records.h"
#include "daemon/core/daemon.h"

namespace {

constexpr const char* kUsage =
    "usage: quillerbandix (takes no arguments; run in the directory that holds quillerbandix.conf)\n";

}  // namespace

int main(int argc, char**) {
  // Someone at a shell asking for help must not get a second daemon that
  // sets the governor and takes over the shared records.
  if (argc > 1) {
    qbx::log_line("%s", kUsage);
    return 2;
  }
  qbx::HudRecord* hud = qbx::open_hud_record();
  std::unique_ptr<qbx::HudRecord> private_hud;
  if (hud == nullptr) {
    // The box still relays and obeys without it; only the siblings go blind.
    qbx::log_line("cannot map %s, status stays private\n", qbx::kHudRecordName);
    private_hud = std::make_unique<qbx::HudRecord>();
    hud = private_hud.get();
  }
  qbx::ServiceNotifier service;
  auto daemon = std::make_unique<qbx::Daemon>(*hud);
  daemon->start();
  // The command port is bound and every service runs.
  service.ready();
  daemon->run(service);
}
