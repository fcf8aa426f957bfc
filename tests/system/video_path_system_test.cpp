// The camera's video all the way to a viewer: camsim in the rig, framepump,
// the daemon's relay and the viewer tool writing the video channel to a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "common/shared_records.h"
#include "tests/support/sandbox.h"
#include "tests/system/framepump_fixture.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;

constexpr std::size_t kEnoughVideo = 600'000;  // a few keyframes' worth

TEST(VideoPathSystemTest, AViewerGetsTheCamerasStreamWithTheKeyframePrefixAndNoGap) {
  QBX_REQUIRE_TOOL("ffprobe");
  test::CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process camsim = test::start_camsim(rig);
  test::DatagramSink local_copy(30000);
  ASSERT_TRUE(local_copy.ready());

  Process daemon({test::bin_path("quillerbandix")});
  ASSERT_TRUE(daemon.wait_for_errors("Init P2P client\n", test::kStartTimeout)) << daemon.errors();
  const std::string video_file = test::sandbox_dir() + "/viewer.h264";
  Process viewer({test::bin_path("qbxview"), "--video", video_file});
  ASSERT_TRUE(viewer.wait_for_output("registered with", test::kStartTimeout)) << viewer.errors();
  // What the telemetry would report for the camera kind that needs the prefix.
  test::SharedMapping hud(kHudRecordName);
  hud.as<HudRecord>().cam_status_44 = 1;

  Process framepump({test::bin_path("framepump"), "-i", "qbxcam0"});
  ASSERT_TRUE(test::wait_until([&] { return test::read_file(video_file).value_or("").size() >= kEnoughVideo; },
                               test::kStreamTimeout))
      << framepump.errors() << daemon.errors();
  ASSERT_TRUE(viewer.signal(SIGINT));
  ASSERT_EQ(viewer.wait_exit(test::kStartTimeout), 0);

  const std::string received = test::read_file(video_file).value_or("");
  const std::string prefix = test::keyframe_prefix();
  ASSERT_EQ(received.substr(0, prefix.size()), prefix) << "the prefix leads the viewer's stream";
  ASSERT_GT(local_copy.bytes().size(), kEnoughVideo / 2);
  EXPECT_TRUE(test::same_stream(received.substr(prefix.size()), local_copy.bytes()))
      << "the viewer's stream is the camera's stream";
  EXPECT_EQ(viewer.output().find("gap:"), std::string::npos) << viewer.output();
  EXPECT_NE(viewer.output().find("lost_frames=0"), std::string::npos) << viewer.output();

  Process probe({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                 "-of", "csv=p=0", video_file});
  EXPECT_EQ(probe.wait_exit(test::kStreamTimeout), 0) << probe.errors();
  EXPECT_EQ(probe.output(), "1280,720\n");
}

}  // namespace
}  // namespace qbx
