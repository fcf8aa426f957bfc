// The camera's video all the way to a viewer: camsim in the rig, packetpump
// and the daemon's telemetry bringing its camera status into the HudRecord,
// framepump, the daemon's relay and the viewer tool writing the video
// channel to a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/support/sandbox.h"
#include "tests/system/framepump_fixture.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;

constexpr std::size_t kEnoughVideo = 600'000;  // a few keyframes' worth

struct KindCase {
  const char* name;
  std::vector<std::string> camsim;
  char sps_header;  // of the stream's first NAL unit
  bool prefixed;    // KeyframePrefix leads the viewer's stream
};

void PrintTo(const KindCase& row, std::ostream* out) {
  *out << row.name;
}

class VideoPathSystemTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(VideoPathSystemTest, AViewerGetsTheCamerasStreamPrefixedAsItsKindNeedsAndNoGap) {
  QBX_REQUIRE_TOOL("ffprobe");
  const KindCase& row = GetParam();
  test::CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process camsim = test::start_camsim(rig, row.camsim);
  test::DatagramSink local_copy(30000);
  ASSERT_TRUE(local_copy.ready());

  Process daemon({test::bin_path("quillerbandix")});
  ASSERT_TRUE(daemon.wait_for_errors("Init P2P client\n", test::kStartTimeout)) << daemon.errors();
  Process packetpump({test::bin_path("packetpump"), "-i", "qbxcam0"});
  const std::string video_file = test::sandbox_dir() + "/viewer.h264";
  Process viewer({test::bin_path("qbxview"), "--video", video_file});
  ASSERT_TRUE(viewer.wait_for_output("registered with", test::kStartTimeout)) << viewer.errors();
  // framepump checks the stream's kind only once the camera has said so.
  test::SharedMapping hud(kHudRecordName);
  ASSERT_TRUE(hud.holds<HudRecord>());
  ASSERT_TRUE(test::wait_until([&] { return load_relaxed(hud.as<HudRecord>().cam_status_44) == 1; },
                               test::kStartTimeout))
      << packetpump.output() << packetpump.errors() << camsim.output();

  Process framepump({test::bin_path("framepump"), "-i", "qbxcam0"});
  ASSERT_TRUE(test::wait_until(
      [&] { return test::read_file(video_file).value_or("").size() >= kEnoughVideo; }, test::kStreamTimeout))
      << framepump.errors() << daemon.errors();
  ASSERT_TRUE(viewer.signal(SIGINT));
  ASSERT_EQ(viewer.wait_exit(test::kStartTimeout), 0);

  const std::string received = test::read_file(video_file).value_or("");
  const std::string prefix = test::keyframe_prefix();
  EXPECT_EQ(test::positions(received, prefix).size(), row.prefixed ? 1u : 0u);
  const std::string stream = row.prefixed ? received.substr(prefix.size()) : received;
  ASSERT_EQ(stream.substr(0, 5), std::string("\x00\x00\x00\x01", 4) + row.sps_header)
      << "the prefix, if any, leads the viewer's stream, and the stream starts at the kind's SPS";
  ASSERT_GT(local_copy.bytes().size(), kEnoughVideo / 2);
  EXPECT_TRUE(test::same_stream(stream, local_copy.bytes())) << "the viewer's stream is the camera's stream";
  EXPECT_EQ(viewer.output().find("gap:"), std::string::npos) << viewer.output();
  EXPECT_NE(viewer.output().find("lost_frames=0"), std::string::npos) << viewer.output();

  Process probe({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                 "-of", "csv=p=0", video_file});
  EXPECT_EQ(probe.wait_exit(test::kStreamTimeout), 0) << probe.errors();
  EXPECT_EQ(probe.output(), "1280,720\n");
}

INSTANTIATE_TEST_SUITE_P(, VideoPathSystemTest,
                         ::testing::Values(KindCase{"Dm368", {"--kind", "dm368"}, '\x67', true},
                                           KindCase{"Ambarella", {"--kind", "ambarella"}, '\x27', false}),
                         test::case_name<KindCase>);

}  // namespace
}  // namespace qbx
