// The start that framepump and packetpump share. Its other outcomes are seen
// through the real programs in their system tests.
#include "common/pump_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ip_recorder.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

// A directory in the record's place: the record can be neither opened nor
// created, and the pump must end before it says anything or touches a route.
TEST(PumpStart, ARecordThatCannotBeMappedStopsItBeforeTheRoute) {
  ASSERT_TRUE(std::filesystem::create_directory(std::string("/dev/shm") + kHudRecordName));
  test::record_ip_calls();
  testing::internal::CaptureStdout();
  EXPECT_EQ(start_pump("qbxcam0", "192.168.1.2"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(test::stub_calls("ip"), std::vector<test::StubCall>{});
}

}  // namespace
}  // namespace qbx
