#include "tests/system/control_path_fixture.h"

#include <string>
#include <vector>

namespace qbx::test {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 5s;

void ControlPathTest::SetUp() {
  ASSERT_TRUE(rig_.ready());
  ASSERT_TRUE(camsim_.wait_for_output("listening on 192.168.1.2:5678", kStartTimeout)) << camsim_.errors();
  ASSERT_TRUE(daemon_.wait_for_errors("Init P2P client\n", kStartTimeout)) << daemon_.errors();
  packetpump_ = std::make_unique<Process>(std::vector<std::string>{bin_path("packetpump"), "-i", "qbxcam0"});
  ASSERT_TRUE(packetpump_->wait_for_output("data active", kStartTimeout)) << packetpump_->output();
  viewer_.register_viewer();
}

}  // namespace qbx::test
