// The whole control path in the two-namespace rig: the simulated camera,
// packetpump, the daemon and a registered viewer, all up once SetUp is done.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/support/sandbox.h"

namespace qbx::test {

// A link state message comes on every status pass; this is one pass and some.
inline constexpr std::chrono::milliseconds kWatchdogPass{3500};

class ControlPathTest : public ::testing::Test {
 protected:
  void SetUp() override;

  CameraRig rig_;
  Process camsim_ = rig_.start_in_camera({bin_path("camsim")});
  Process daemon_{{bin_path("quillerbandix")}};
  std::unique_ptr<Process> packetpump_;
  TestViewer viewer_;
};

}  // namespace qbx::test
