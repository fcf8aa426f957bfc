// The daemon's private ConfigRecord is copied (to "/config_mem", and for the
// configuration writer and report) while other threads write its fields.
#include "daemon/state/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include "common/relaxed.h"

namespace qbx {
namespace {

constexpr std::uint32_t kPatterns[] = {0x00000000u, 0xFFFFFFFFu};

// Every 32-bit field of the record: the more cache lines the writer keeps
// busy, the more often a copy meets a field in the middle of a change.
constexpr std::int32_t ConfigRecord::*kWordFields[] = {
    &ConfigRecord::video_bitrate,
    &ConfigRecord::video_width,
    &ConfigRecord::video_height,
    &ConfigRecord::audio_bitrate,
    &ConfigRecord::audio_volume,
    &ConfigRecord::rc_input_speed_pan,
    &ConfigRecord::rc_input_speed_tilt,
    &ConfigRecord::rc_input_speed_dutch,
    &ConfigRecord::rc_input_inverse_pan,
    &ConfigRecord::rc_input_inverse_tilt,
    &ConfigRecord::js_speed_pan,
    &ConfigRecord::js_speed_tilt,
    &ConfigRecord::js_speed_dutch,
    &ConfigRecord::tcp_port,
    &ConfigRecord::ap_mode,
    &ConfigRecord::ap_channel,
    &ConfigRecord::heartbeat_ms,
    &ConfigRecord::relay_session_id,
    &ConfigRecord::server_port,
};

// With the byte copy that the word copy replaced, this many rounds mixed the
// patterns in nine runs of ten on a busy two-core machine. ThreadSanitizer
// takes each atomic access through its runtime, which widens the gaps
// between bytes; there a tenth of the rounds mixed thousands of values.
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 10000;
#else
constexpr int kRounds = 100000;
#endif

// Field values that are neither pattern but parts of both.
struct Mixes {
  int count = 0;
  std::uint32_t example = 0;

  void check(const ConfigRecord& record) {
    for (const auto field : kWordFields) {
      const auto bits = static_cast<std::uint32_t>(load_relaxed(record.*field));
      if (bits == kPatterns[0] || bits == kPatterns[1]) continue;
      ++count;
      example = bits;
    }
  }
};

::testing::AssertionResult none(const Mixes& mixes, const char* seen_by) {
  if (mixes.count == 0) return ::testing::AssertionSuccess();
  std::ostringstream example;
  example << std::hex << mixes.example;
  return ::testing::AssertionFailure()
         << seen_by << " saw " << mixes.count << " mixed values, such as 0x" << example.str();
}

TEST(Records, CopiesHoldEach32BitFieldWholeWhileAnotherThreadWritesIt) {
  HudRecord hud{};
  Records records(hud);
  ConfigRecord published{};
  records.attach_published_config(&published);
  ConfigRecord& config = records.config_record();

  std::jthread writer([&config](std::stop_token stop) {
    for (unsigned i = 0; !stop.stop_requested(); ++i) {
      for (const auto field : kWordFields) store_relaxed(config.*field, kPatterns[i % 2]);
    }
  });
  Mixes in_reader;  // a process reading "/config_mem" while it is published
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) in_reader.check(published);
  });
  Mixes in_published;
  Mixes in_copy;
  for (int round = 0; round < kRounds; ++round) {
    records.publish_config();
    in_published.check(published);
    in_copy.check(records.config_copy());
  }
  writer.request_stop();
  reader.request_stop();
  writer.join();
  reader.join();

  EXPECT_TRUE(none(in_published, "the publisher"));
  EXPECT_TRUE(none(in_reader, "a reader of the published record"));
  EXPECT_TRUE(none(in_copy, "config_copy"));
}

}  // namespace
}  // namespace qbx
