// What framepump and packetpump share: the start, whose other outcomes are
// seen through the real programs in their system tests, and the silence
// check of their watchdogs.
#include "common/pump_start.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/pump_state.h"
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

TEST(PumpState, TheCameraIsSilentOnlyOnceItHasSentAndThenLongerThanTheLimit) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* name;
    std::int32_t last_rx_ms;
    std::int32_t now_ms;
    bool silent;
  };
  const Case cases[] = {
      {"nothing read yet, however late", 0, kMax, false},
      {"exactly the limit", 40'000, 40'500, false},
      {"a millisecond past it", 40'000, 40'501, true},
      {"within it across the clock's wrap", kMax - 100, kMin + 300, false},
      {"past it across the clock's wrap", kMax - 100, kMin + 400, true},
  };
  HudRecord hud{};
  PumpStateBase state(hud);
  for (const Case& c : cases) {
    state.last_rx_ms.store(c.last_rx_ms);
    EXPECT_EQ(camera_silent_longer_than(state, c.now_ms, 500), c.silent) << c.name;
  }
}

}  // namespace
}  // namespace qbx
