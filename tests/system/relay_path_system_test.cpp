// A viewer that reaches the box only through a relay server: relaysim as
// the server, the daemon logged in to it, and qbxview as the remote viewer
// gets the camera's status and video and steers its gimbal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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

// Bytes of video the remote viewer's file must hold before the gimbal step starts; the wait below
// and the stream comparison at the end both depend on this much having come through the relay.
constexpr std::size_t kEnoughVideo = 600'000;
// relaysim listens here, and the config written below names the same port 4243 for the daemon, so
// the two must change together.
constexpr const char* kRelay = "127.0.0.1:4243";
// The daemon logs in on its first status pass.
constexpr auto kLoginTimeout = 10s;

TEST(RelayPathSystemTest, ARemoteViewerGetsStatusAndVideoAndSteersTheGimbal) {
  test::CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process camsim = test::start_camsim(rig);
  test::DatagramSink local_copy(30000);
  ASSERT_TRUE(local_copy.ready());
  Process relay({test::bin_path("relaysim"), "--listen", kRelay});
  ASSERT_TRUE(relay.wait_for_output("listening on", test::kStartTimeout)) << relay.errors();
  test::write_file(test::work_dir() + "/quillerbandix.conf",
                   "server_enabled=1\nserver_host=\"127.0.0.1\"\nserver_port=4243\nserver_user=\"box\"\n");
  Process daemon({test::bin_path("quillerbandix")});
  // The line "client id 17" in the daemon's errors is the test's sign that relaysim, started
  // without --id, has answered the daemon's login; without it the viewer below would have no box
  // to reach.
  ASSERT_TRUE(daemon.wait_for_errors("client id 17\n", kLoginTimeout)) << daemon.errors() << relay.output();
  Process packetpump({test::bin_path("packetpump"), "-i", "qbxcam0"});

  const std::string video_file = test::sandbox_dir() + "/remote.h264";
  // The viewer writes the video it gets into this sandbox file, which the waits and the comparison
  // below read back.
  Process viewer({test::bin_path("qbxview"), "--relay", kRelay, "--video", video_file});
  ASSERT_TRUE(viewer.wait_for_output("registered through relay server", test::kStartTimeout))
      << viewer.errors() << relay.output();
  test::SharedMapping hud(kHudRecordName);
  ASSERT_TRUE(hud.holds<HudRecord>());
  // The camera's status reaching the shared HUD record (cam_status_44 at 1) is the gate before
  // framepump starts pushing frames.
  ASSERT_TRUE(test::wait_until([&] { return load_relaxed(hud.as<HudRecord>().cam_status_44) == 1; },
                               test::kStartTimeout));
  Process framepump({test::bin_path("framepump"), "-i", "qbxcam0"});
  ASSERT_TRUE(test::wait_until(
      [&] { return test::read_file(video_file).value_or("").size() >= kEnoughVideo; }, test::kStreamTimeout))
      << framepump.errors() << daemon.errors() << relay.output();

  // Only a change of yaw is checked, so the steer below has to move the gimbal but not to any
  // given angle.
  const double yaw_before = load_relaxed(hud.as<HudRecord>().gimbal_yaw_rad);
  // A second qbxview with --no-register sends one gimbal command through the relay and exits; its
  // exit status 0 is checked next.
  Process steer({test::bin_path("qbxview"), "--relay", kRelay, "--no-register", "--gimbal", "1,2000,0"});
  EXPECT_EQ(steer.wait_exit(test::kStartTimeout), 0) << steer.errors();
  EXPECT_TRUE(test::wait_until([&] { return load_relaxed(hud.as<HudRecord>().gimbal_yaw_rad) != yaw_before; },
                               test::kStreamTimeout))
      << camsim.output();

  // The viewer's output is searched only after it has exited on SIGINT with status 0.
  ASSERT_TRUE(viewer.signal(SIGINT));
  ASSERT_EQ(viewer.wait_exit(test::kStartTimeout), 0);
  EXPECT_NE(viewer.output().find("name=camera_status"), std::string::npos)
      << "the camera's status came through";
  const std::string received = test::read_file(video_file).value_or("");
  // If the keyframe prefix occurs anywhere in the file, the first keyframe_prefix().size() bytes
  // are dropped before the comparison; otherwise the whole file is compared with the camera's
  // local copy.
  const std::string stream = received.substr(
      test::positions(received, test::keyframe_prefix()).empty() ? 0 : test::keyframe_prefix().size());
  EXPECT_TRUE(test::same_stream(stream, local_copy.bytes())) << "the remote viewer's stream is the camera's";
  // "gap:" is what qbxview prints when a sequence number is skipped, so its absence and
  // lost_frames=0 together mean no frame was lost on the relay path.
  EXPECT_EQ(viewer.output().find("gap:"), std::string::npos) << viewer.output();
  EXPECT_NE(viewer.output().find("lost_frames=0"), std::string::npos) << viewer.output();
}

}  // namespace
}  // namespace qbx
