#include "daemon/state/camera_presence.h"

#include "common/kernel_setting.h"
#include "common/relaxed.h"

namespace qbx {
namespace {

constexpr const char* kIpForwarding = "/proc/sys/net/ipv4/ip_forward";

}  // namespace

void CameraPresence::set_connected(bool connected) {
  std::lock_guard lock(switch_mutex_);
  store_relaxed(records_.config_record().camera_connected, connected);
  write_kernel_setting(kIpForwarding, connected ? "0\n" : "1\n");
}

}  // namespace qbx
