#include "daemon/config/boot_partition.h"

#include <chrono>

#include "common/tool_runner.h"

namespace qbx {

namespace {

constexpr std::chrono::milliseconds kMountTimeLimit{10000};

}  // namespace

void BootPartition::remount_writable() const {
  run_tool({"mount", "-o", "rw,remount", mount_point_}, kMountTimeLimit);
}

void BootPartition::mount_afresh() const {
  run_tool({"umount", mount_point_}, kMountTimeLimit);
  run_tool({"mount", mount_point_}, kMountTimeLimit);
}

}  // namespace qbx
