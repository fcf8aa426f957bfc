#include "tests/support/camera_rig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <thread>

namespace qbx::test {
namespace {

std::string rig_script() {
  return source_path("tests/sandbox/camera-rig");
}

bool run_rig(const std::string& action) {
  Process rig({rig_script(), action});
  const std::optional<int> code = rig.wait_exit(std::chrono::seconds(10));
  if (code != 0) ADD_FAILURE() << "camera-rig " << action << " failed: " << rig.errors();
  return code == 0;
}

}  // namespace

CameraRig::CameraRig() : ready_(run_rig("up")) {}

CameraRig::~CameraRig() {
  down();
}

void CameraRig::down() {
  run_rig("down");
  ready_ = false;
}

// A socket belongs to the network namespace of the thread that makes it,
// so a short-lived thread enters the rig's namespace and makes it there.
UniqueFd CameraRig::udp_socket_in_camera(const Endpoint& local) const {
  const UniqueFd rig(open("/run/netns/camera", O_RDONLY | O_CLOEXEC));
  if (!rig) return {};
  UniqueFd socket;
  std::thread([&] {
    if (setns(rig.get(), CLONE_NEWNET) == 0) socket = udp_socket(local);
  }).join();
  return socket;
}

Process CameraRig::start_in_camera(std::vector<std::string> argv) const {
  argv.insert(argv.begin(), {rig_script(), "exec"});
  return Process(std::move(argv));
}

}  // namespace qbx::test
