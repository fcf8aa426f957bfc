// framepump's pure parts: the command line, KeyframePrefix, the cutting into
// datagrams, the stream-kind check, what the UDT client gets, the timing of
// reads and the watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/relaxed.h"
#include "common/shared_records.h"
#include "framepump/client_feed.h"
#include "framepump/keyframe_prefix.h"
#include "framepump/options.h"
#include "framepump/pump_state.h"
#include "framepump/read_timing.h"
#include "framepump/segmenting.h"
#include "framepump/stream_kind.h"
#include "framepump/truncating_clock.h"
#include "framepump/watchdog.h"
#include "tests/support/fake_clock.h"
#include "tests/support/process.h"
#include "tests/support/sandbox_layout.h"

namespace qbx::framepump {
namespace {

namespace fs = std::filesystem;
using test::FakeClock;
using test::Process;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- options

std::optional<Options> parse(std::vector<std::string> words) {
  char program[] = "framepump";
  std::vector<char*> argv = {program};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(argv.size() - 1), argv.data());
}

Options with(void (*change)(Options&)) {
  Options options;
  change(options);
  return options;
}

bool same(const Options& a, const Options& b) {
  return a.interface == b.interface && a.host == b.host && a.port == b.port &&
         a.max_datagram == b.max_datagram && a.to_stdout == b.to_stdout && a.verbose == b.verbose;
}

TEST(FramepumpOptions, TakesItsOptionsAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> words;
    std::optional<Options> expected;  // nothing: usage
  };
  const Case cases[] = {
      {{}, Options{}},
      {{"-i", "qbxcam0"}, with([](Options& o) { o.interface = "qbxcam0"; })},
      {{"--iface=wlan1"}, with([](Options& o) { o.interface = "wlan1"; })},
      {{"-h", "10.1.2.3"}, with([](Options& o) { o.host = "10.1.2.3"; })},
      {{"--host", "camera"}, with([](Options& o) { o.host = "camera"; })},
      {{"-p", "9100"}, with([](Options& o) { o.port = 9100; })},
      {{"--port=65535"}, with([](Options& o) { o.port = 65535; })},
      {{"-m", "1"}, with([](Options& o) { o.max_datagram = 1; })},
      {{"--mtu", "65000"}, with([](Options& o) { o.max_datagram = 65000; })},
      {{"-m", "70000"}, with([](Options& o) { o.max_datagram = 70000; })},
      {{"-o", "-v"}, with([](Options& o) { o.to_stdout = o.verbose = true; })},
      {{"--stdout", "--verbose"}, with([](Options& o) { o.to_stdout = o.verbose = true; })},
      {{"-i", "a", "-i", "b"}, with([](Options& o) { o.interface = "b"; })},
      {{"-m", "0"}, std::nullopt},
      {{"--mtu=0"}, std::nullopt},
      {{"-m", "-1"}, std::nullopt},
      {{"-m", "60k"}, std::nullopt},
      {{"-m", ""}, std::nullopt},
      {{"-m", "99999999999"}, std::nullopt},
      {{"-p", "0"}, std::nullopt},
      {{"-p", "65536"}, std::nullopt},
      {{"-p", "x"}, std::nullopt},
      {{"-?"}, std::nullopt},
      {{"--help"}, std::nullopt},
      {{"-x"}, std::nullopt},
      {{"--colour"}, std::nullopt},
      {{"-i"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& word : c.words) words += word + " ";
    const std::optional<Options> parsed = parse(c.words);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << words;
    if (parsed) {
      EXPECT_TRUE(same(*parsed, *c.expected)) << words;
    }
  }
}

// --------------------------------------------------------- KeyframePrefix

TEST(KeyframePrefix, IsTenNalUnitsBehindFourByteStartCodes) {
  std::vector<std::size_t> start_codes;
  std::vector<std::uint8_t> headers;
  for (std::size_t i = 0; i + 4 < kKeyframePrefix.size(); ++i) {
    if (kKeyframePrefix[i] == 0 && kKeyframePrefix[i + 1] == 0 && kKeyframePrefix[i + 2] == 0 &&
        kKeyframePrefix[i + 3] == 1) {
      start_codes.push_back(i);
      headers.push_back(kKeyframePrefix[i + 4]);
    }
  }
  EXPECT_EQ(kKeyframePrefix.size(), 607u);
  EXPECT_EQ(start_codes, (std::vector<std::size_t>{0, 38, 46, 113, 188, 258, 328, 398, 470, 544}));
  EXPECT_EQ(headers, (std::vector<std::uint8_t>{0x67, 0x68, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65, 0x65}));
}

bool tool_available(const std::string& tool) {
  Process probe({tool, "-version"});
  return probe.wait_exit(std::chrono::seconds(5)) == 0;
}

// A real decoder makes exactly one 1280 x 720 picture of it alone.
TEST(KeyframePrefix, DecodesAloneIntoOne720pPicture) {
  if (!tool_available("ffmpeg") || !tool_available("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path stream = fs::path(test::sandbox_dir()) / "prefix.h264";
  ASSERT_TRUE(test::write_file(stream, std::string(kKeyframePrefix.begin(), kKeyframePrefix.end())));

  Process probe({"ffprobe", "-v", "error", "-f", "h264", "-show_entries", "stream=width,height,profile",
                 "-of", "default=noprint_wrappers=1", stream.string()});
  EXPECT_EQ(probe.wait_exit(std::chrono::seconds(20)), 0) << probe.errors();
  EXPECT_EQ(probe.output(), "profile=High\nwidth=1280\nheight=720\n");

  const fs::path pictures = fs::path(test::sandbox_dir()) / "prefix.yuv";
  Process decode({"ffmpeg", "-v", "error", "-f", "h264", "-i", stream.string(), "-f", "rawvideo", "-pix_fmt",
                  "yuv420p", pictures.string()});
  EXPECT_EQ(decode.wait_exit(std::chrono::seconds(20)), 0);
  EXPECT_EQ(decode.errors(), "");
  EXPECT_EQ(fs::file_size(pictures), 1280u * 720u * 3u / 2u) << "one picture of 1280 x 720 in 4:2:0";
}

// ------------------------------------------------------------- segmenting

TEST(Segmenting, CutsAChunkIntoFullSegmentsAndAShorterLastOne) {
  struct Case {
    std::size_t length;
    std::size_t limit;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {100000, 60000, {60000, 40000}},
      {120000, 60000, {60000, 60000}},
      {60000, 60000, {60000}},
      {59999, 60000, {59999}},
      {60001, 60000, {60000, 1}},
      {1, 60000, {1}},
      {0, 60000, {}},
      {3, 1, {1, 1, 1}},
      {300607, 65000, {65000, 65000, 65000, 65000, 40607}},
  };
  for (const Case& c : cases) {
    const Bytes chunk(c.length, 0x5A);
    std::vector<std::size_t> sizes;
    std::size_t next = 0;
    const bool sent =
        for_each_segment(chunk.data(), chunk.size(), c.limit, [&](const std::uint8_t* at, std::size_t n) {
          EXPECT_EQ(at, chunk.data() + next) << "segments follow each other";
          next += n;
          sizes.push_back(n);
          return true;
        });
    EXPECT_TRUE(sent);
    EXPECT_EQ(sizes, c.sizes) << c.length << " bytes in datagrams of " << c.limit;
  }
}

TEST(Segmenting, StopsAtTheFirstFailedSend) {
  const Bytes chunk(250, 1);
  int calls = 0;
  EXPECT_FALSE(for_each_segment(chunk.data(), chunk.size(), 100,
                                [&](const std::uint8_t*, std::size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

// ------------------------------------------------------ stream-kind check

TEST(StreamKind, OnlyTheFirstFourByteStartCodeCounts) {
  struct Case {
    const char* name;
    Bytes chunk;
    StreamKind kind;
  };
  const Case cases[] = {
      {"sps of nal_ref_idc 3", {0, 0, 0, 1, 0x67, 0x64}, StreamKind::kDm368},
      {"sps of nal_ref_idc 1", {0, 0, 0, 1, 0x27, 0x64}, StreamKind::kAmbarella},
      {"just the header byte", {0, 0, 0, 1, 0x67}, StreamKind::kDm368},
      {"after other bytes", {0x12, 0, 0, 0, 0, 1, 0x27}, StreamKind::kAmbarella},
      {"delimiter first", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67}, StreamKind::kUndecided},
      {"slice first", {0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x67}, StreamKind::kUndecided},
      {"pps", {0, 0, 0, 1, 0x68, 0xEE}, StreamKind::kUndecided},
      {"three-byte start code", {0, 0, 1, 0x67, 0x64, 0x00}, StreamKind::kUndecided},
      {"start code at the very end", {0x55, 0, 0, 0, 1}, StreamKind::kUndecided},
      {"no start code", {0x67, 0x27, 0x67, 0x27, 0x67}, StreamKind::kUndecided},
      {"too short", {0, 0, 0, 1}, StreamKind::kUndecided},
      {"empty", {}, StreamKind::kUndecided},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_start_code_kind(c.chunk.data(), c.chunk.size()), c.kind) << c.name;
  }
}

TEST(StreamKind, IsCheckedOnlyWhenTheCameraAsksAndDetectionIsArmed) {
  struct Case {
    std::uint8_t cam_status_44;
    bool armed;
    std::size_t length;
    bool applies;
  };
  const Case cases[] = {
      {1, true, 5, true},     {5, true, 5, true},      {0, true, 5, false},  {3, true, 5, false},
      {0x81, true, 5, false}, {0x41, true, 5, false},  {1, false, 5, false}, {5, false, 100, false},
      {1, true, 4, false},    {1, true, 300607, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream_check_applies(c.cam_status_44, c.armed, c.length), c.applies)
        << "cam_status_44 " << int{c.cam_status_44} << " armed " << c.armed << " length " << c.length;
  }
}

// ------------------------------------------------------ the UDT client

TEST(ClientFeed, AKeyframeStartsAtTheStartCodeOfASequenceParameterSet) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::size_t> start;
  };
  const Case cases[] = {
      {"sps first", {0, 0, 0, 1, 0x67, 0x64}, 0},
      {"sps of nal_ref_idc 1", {0x12, 0, 0, 0, 1, 0x27, 0x64}, 1},
      {"after a slice", {0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x67}, 6},
      {"after a delimiter", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x27}, 6},
      {"behind an extra zero", {0, 0, 0, 0, 1, 0x67}, 1},
      {"idr slice without parameter sets", {0, 0, 0, 1, 0x65, 0x88}, std::nullopt},
      {"pps", {0, 0, 0, 1, 0x68, 0xEE}, std::nullopt},
      {"three-byte start code", {0, 0, 1, 0x67, 0x64, 0x00}, std::nullopt},
      {"start code at the very end", {0x55, 0, 0, 0, 1}, std::nullopt},
      {"header byte without start code", {0x67, 0x27, 0x67}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keyframe_start(c.bytes), c.start) << c.name;
}

// A client that could not take a chunk whole gets nothing until a keyframe,
// then the stream from the keyframe's start code on.
TEST(ClientFeed, AClientThatFellBehindGoesOnAtTheNextKeyframe) {
  const Bytes slices = {0, 0, 0, 1, 0x41, 0x9A, 0x11, 0x22};
  const Bytes keyframe_inside = {0x33, 0x44, 0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x65, 0x88};
  constexpr int kWhole = -2;  // the send takes all it was offered
  struct Step {
    UDTSOCKET client;
    const Bytes* chunk;
    std::optional<std::size_t> from;  // where the bytes offered begin; nothing: none offered
    int send_result;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const UDTSOCKET a = 7;
  const UDTSOCKET b = 8;
  const Case cases[] = {
      {"keeps up", {{a, &slices, 0, kWhole}, {a, &keyframe_inside, 0, kWhole}, {a, &slices, 0, kWhole}}},
      {"only the front of a chunk taken",
       {{a, &slices, 0, 3},
        {a, &slices, std::nullopt, 0},
        {a, &keyframe_inside, 2, kWhole},
        {a, &slices, 0, kWhole}}},
      {"send buffer full",
       {{a, &slices, 0, UDT::ERROR}, {a, &slices, std::nullopt, 0}, {a, &keyframe_inside, 2, kWhole}}},
      {"the keyframe does not go whole either",
       {{a, &slices, 0, UDT::ERROR},
        {a, &keyframe_inside, 2, 5},
        {a, &slices, std::nullopt, 0},
        {a, &keyframe_inside, 2, kWhole}}},
      {"a keyframe that starts a chunk", {{a, &slices, 0, UDT::ERROR}, {a, &keyframe_inside, 2, kWhole}}},
      {"a new client starts with the whole chunk",
       {{a, &slices, 0, UDT::ERROR}, {b, &slices, 0, kWhole}, {b, &slices, 0, kWhole}}},
  };
  for (const Case& c : cases) {
    ClientFeed feed;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const std::span<const std::uint8_t> offered = feed.next(step.client, *step.chunk);
      if (!step.from) {
        EXPECT_TRUE(offered.empty()) << c.name << ", step " << i;
        continue;
      }
      const Bytes expected(step.chunk->begin() + static_cast<std::ptrdiff_t>(*step.from), step.chunk->end());
      EXPECT_EQ(Bytes(offered.begin(), offered.end()), expected) << c.name << ", step " << i;
      feed.sent(offered.size(),
                step.send_result == kWhole ? static_cast<int>(offered.size()) : step.send_result);
    }
  }
}

// ---------------------------------------------------------------- timing

TEST(TruncatingClock, CutsTheNanosecondsTowardZero) {
  EXPECT_EQ(truncated_ms(timespec{1, 999'999'999}), 1999);
  EXPECT_EQ(truncated_ms(timespec{0, 500'000}), 0);
  EXPECT_EQ(truncated_ms(timespec{2'147'483, 648'000'000}), std::numeric_limits<std::int32_t>::min());
}

TEST(ReadTiming, TheFirstReadArmsTheStampAndLaterOnesMeasureTheGap) {
  FakeClock clock(40'000);
  std::atomic<std::int32_t> last_rx{0};
  ReadTiming timing(clock, last_rx);
  EXPECT_EQ(timing.note_read(), std::nullopt);
  EXPECT_EQ(last_rx.load(), 40'000);
  clock.advance(500);
  EXPECT_EQ(timing.note_read(), 500);
  clock.advance(501);
  EXPECT_EQ(timing.note_read(), 501);
  EXPECT_EQ(last_rx.load(), 41'001);
  EXPECT_FALSE(is_long_delta(500));
  EXPECT_TRUE(is_long_delta(501));
  clock.set(std::numeric_limits<std::int32_t>::max() - 10);
  timing.note_read();
  clock.advance(30);
  EXPECT_EQ(timing.note_read(), 30) << "across the wrap of the 32-bit stamp";
}

// ------------------------------------------------------------- watchdog

class WatchdogTest : public ::testing::Test {
 protected:
  Options options_;
  HudRecord hud_{};
  PumpState state_{options_, hud_};
  FakeClock clock_{100'000};
  Watchdog watchdog_{state_, clock_};
};

TEST_F(WatchdogTest, AChangeOfTheViewerCountRearmsTheCheck) {
  EXPECT_TRUE(state_.detection_armed.load()) << "the first chunk of a run is checked";
  state_.detection_armed.store(false);
  EXPECT_EQ(watchdog_.look(), WatchdogVerdict::kKeepWatching);
  EXPECT_FALSE(state_.detection_armed.load()) << "a check made before the first look is not made again";

  store_relaxed(hud_.viewer_count, 2);
  watchdog_.look();
  EXPECT_TRUE(state_.detection_armed.load());
  state_.detection_armed.store(false);
  store_relaxed(hud_.viewer_count, 1);
  watchdog_.look();
  EXPECT_TRUE(state_.detection_armed.load()) << "fewer viewers count too";
}

TEST_F(WatchdogTest, SilenceCountsOnlyOnceTheCameraHasSent) {
  clock_.advance(1'000'000);
  EXPECT_EQ(watchdog_.look(), WatchdogVerdict::kKeepWatching) << "nothing read yet";
  state_.last_rx_ms.store(clock_.now_ms());
  clock_.advance(500);
  EXPECT_EQ(watchdog_.look(), WatchdogVerdict::kKeepWatching);
  clock_.advance(1);
  EXPECT_EQ(watchdog_.look(), WatchdogVerdict::kCameraSilent);
}

TEST_F(WatchdogTest, ADisabledCameraComesFirst) {
  state_.last_rx_ms.store(clock_.now_ms());
  clock_.advance(5000);
  store_relaxed(hud_.camera_disabled, 1);
  EXPECT_EQ(watchdog_.look(), WatchdogVerdict::kCameraDisabled);
}

}  // namespace
}  // namespace qbx::framepump
