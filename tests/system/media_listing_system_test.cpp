// The newest media file's name on its way to the viewers: a viewer starts
// and stops a recording, camsim writes the file to its card and serves it
// over FTP, and the daemon's media listing finds it and sends its name in
// the status messages.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/support/sandbox.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 10s;
// The listing runs at most a second after the request; a status pass, which
// sends the name, comes every 3 s.
constexpr auto kNameTimeout = 15s;

// The file name that a media-file message (type 18) carries.
std::string media_file(const ReceivedFrame& message) {
  if (message.payload.size() < 2) return {};
  return message.payload.substr(2, static_cast<std::uint8_t>(message.payload[1]));
}

TEST(MediaListingSystemTest, ARecordingsFileNameReachesTheViewers) {
  CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process camsim = rig.start_in_camera({bin_path("camsim"), "--ftp", "--media", sandbox_dir() + "/card"});
  ASSERT_TRUE(camsim.wait_for_output("listening on 192.168.1.2:5678", kStartTimeout)) << camsim.errors();
  Process daemon({bin_path("quillerbandix")});
  ASSERT_TRUE(daemon.wait_for_errors("Init P2P client\n", kStartTimeout)) << daemon.errors();
  Process packetpump({bin_path("packetpump"), "-i", "qbxcam0"});
  SharedMapping hud(kHudRecordName);
  ASSERT_TRUE(hud.holds<HudRecord>());
  ASSERT_TRUE(
      wait_until([&] { return load_relaxed(hud.as<HudRecord>().camera_data_up) == 1; }, kStartTimeout));

  TestViewer viewer;
  viewer.register_viewer();
  ASSERT_TRUE(viewer.wait_for_reply(kStartTimeout));
  viewer.send(viewer_frame(R"({"cmd":"record","param":"start"})"));
  ASSERT_TRUE(wait_until([&] { return (load_relaxed(hud.as<HudRecord>().cam_status_11) & 0xC0) == 0x80; },
                         kStartTimeout))
      << camsim.output();
  viewer.send(viewer_frame(R"({"cmd":"record","param":"stop"})"));

  const auto deadline = std::chrono::steady_clock::now() + kNameTimeout;
  std::string name;
  while (name != "100MEDIA/DJI_0001.MOV" && std::chrono::steady_clock::now() < deadline) {
    viewer.register_viewer();  // as viewers do, so that the box keeps it
    if (const auto message = viewer.next_message(18, 4s)) name = media_file(*message);
  }
  EXPECT_EQ(name, "100MEDIA/DJI_0001.MOV") << daemon.errors() << camsim.output();
}

}  // namespace
}  // namespace qbx::test
