// The camera's side of the network for a test (tests/sandbox/camera-rig):
// a network namespace whose interface holds the camera's two addresses,
// joined to the sandbox by the box interface "qbxcam0".
#pragma once

#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/process.h"
#include "tests/support/sockets.h"

namespace qbx::test {

inline constexpr const char* kCameraControlAddress = "192.168.1.2";
inline constexpr const char* kCameraVideoAddress = "192.168.1.3";
inline constexpr const char* kBoxCameraAddress = "192.168.1.20";

class CameraRig {
 public:
  // Brings the rig up; a failure fails the running test and leaves ready()
  // false.
  CameraRig();
  CameraRig(const CameraRig&) = delete;
  CameraRig& operator=(const CameraRig&) = delete;
  ~CameraRig();

  bool ready() const { return ready_; }
  // Kills every process in the camera namespace and removes the rig; the
  // destructor does the same.
  void down();

  static std::string box_interface() { return "qbxcam0"; }
  // Starts argv inside the camera namespace (working dir: the work dir).
  Process start_in_camera(std::vector<std::string> argv) const;
  // A UDP socket of the camera namespace bound to `local` (one of the
  // camera's addresses), reached from the box over qbxcam0 and its MTU of
  // 1500; invalid on failure.
  UniqueFd udp_socket_in_camera(const Endpoint& local) const;

 private:
  bool ready_ = false;
};

}  // namespace qbx::test
