// Viewers against the real daemon over real UDP in the sandbox.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/shared_records.h"
#include "common/text.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;
using test::ReceivedFrame;
using test::SharedMapping;
using test::TestViewer;

constexpr auto kStartTimeout = 5s;
constexpr auto kPass = 3500ms;  // the status loop's period, and some

class ViewerLinkSystemTest : public ::testing::Test {
 protected:
  Process start_daemon(const std::string& config = "hdmi_enabled=1\nudp_enabled=1\nrtsp_enabled=1\n") {
    test::write_file(test::work_dir() + "/quillerbandix.conf", config);
    Process daemon({test::bin_path("quillerbandix")});
    EXPECT_TRUE(daemon.wait_for_errors("Init P2P client\n", kStartTimeout)) << daemon.errors();
    return daemon;
  }

  static void register_and_expect_reply(const TestViewer& viewer, bool only_data = false) {
    viewer.register_viewer(only_data);
    EXPECT_TRUE(viewer.wait_for_reply(1000ms)) << "registration reply";
  }

  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
};

TEST_F(ViewerLinkSystemTest, ANewViewerGetsOneReplyAndRepeatsGetNone) {
  Process daemon = start_daemon();
  TestViewer viewer;
  register_and_expect_reply(viewer);
  EXPECT_TRUE(
      daemon.wait_for_errors("client connected from 127.0.0.1:" + std::to_string(viewer.port()) + "  \n", 1s))
      << daemon.errors();
  for (int i = 0; i < 3; ++i) viewer.register_viewer();
  int replies = 0;
  for (const auto& datagram : viewer.datagrams_for(1500ms)) replies += datagram == "B";
  EXPECT_EQ(replies, 0);
}

TEST_F(ViewerLinkSystemTest, ShortFramesAreIgnoredAndAHeaderAloneRegisters) {
  Process daemon = start_daemon();
  TestViewer viewer;
  viewer.send("BBBBB");
  EXPECT_EQ(viewer.next_datagram(500ms), std::nullopt);
  viewer.send(test::viewer_frame(""));
  EXPECT_TRUE(viewer.wait_for_reply(1000ms)) << "a 12-byte frame registers";
}

TEST_F(ViewerLinkSystemTest, EveryPassSendsMessages9_6_11_18InOrderWithOneSequence) {
  test::set_stub_status("ping", 1);  // no internet
  Process daemon = start_daemon();
  SharedMapping hud_mapping(kHudRecordName);
  copy_text(hud_mapping.as<HudRecord>().last_media_file, "100MEDIA/DJI_0001_a_rather_long_name.MOV");
  TestViewer viewer;
  register_and_expect_reply(viewer);

  // The first pass may have begun before the viewer registered. The viewer
  // registers again in between, as viewers do every second: a pass more
  // than 5 s after its registration would drop it.
  ASSERT_TRUE(viewer.next_message(9, kPass));
  viewer.register_viewer();
  const auto first = viewer.next_message(9, kPass);
  ASSERT_TRUE(first) << "message 9 on every pass";
  std::vector<ReceivedFrame> pass{*first};
  while (pass.back().type() != 18) {
    auto frame = viewer.next_frame(1000ms);
    ASSERT_TRUE(frame) << "the pass ends with message 18";
    pass.push_back(std::move(*frame));
  }
  std::vector<int> types;
  for (std::size_t i = 0; i < pass.size(); ++i) {
    EXPECT_EQ(pass[i].channel, 0);
    EXPECT_EQ(pass[i].header.substr(8), std::string(4, '\0')) << "no relay session, reserved bytes zero";
    EXPECT_EQ(pass[i].header.substr(1, 3), std::string(3, '\0'));
    if (i > 0) {
      EXPECT_EQ(pass[i].sequence, pass[i - 1].sequence + 1) << "one counter, no frame skipped";
    }
    if (pass[i].type() != 17) types.push_back(pass[i].type());
  }
  EXPECT_EQ(types, (std::vector<int>{9, 6, 11, 18}));

  std::vector<std::uint8_t> no_link(27, 0);
  no_link[0] = 9;
  EXPECT_EQ(bytes(pass[0].payload), no_link) << "no camera interface: zeros and an empty name";
  for (const auto& frame : pass) {
    if (frame.type() == 6) {
      EXPECT_EQ(bytes(frame.payload), (std::vector<std::uint8_t>{6, 0x01 | 0x04, 1, 0x01 | 0x10, 0, 0, 0}))
          << "hdmi flag, one viewer, udp and rtsp outputs";
    } else if (frame.type() == 11) {
      EXPECT_EQ(bytes(frame.payload), (std::vector<std::uint8_t>{11, 0, 21, 12, 0, 0, 0}));
    } else if (frame.type() == 18) {
      EXPECT_EQ(frame.payload.size(), 40u);
      EXPECT_EQ(frame.payload[1], 38);
      EXPECT_EQ(frame.payload.substr(2),
                std::string("100MEDIA/DJI_0001_a_rather_long_name.MOV").substr(0, 38));
    }
  }
}

// Anyone on the box's networks can send empty datagrams, thousands at a time;
// the port queues them all. They are no errors and cost the receiver nothing.
TEST_F(ViewerLinkSystemTest, ABurstOfEmptyDatagramsDelaysNoRegistration) {
  Process daemon = start_daemon();
  TestViewer viewer;
  register_and_expect_reply(viewer);
  const UniqueFd burst = test::udp_socket({"127.0.0.1", 0});
  for (int i = 0; i < 4000; ++i) ASSERT_TRUE(test::send_datagram(burst.get(), {"127.0.0.1", 4242}, ""));

  TestViewer newcomer;
  const auto sent = std::chrono::steady_clock::now();
  newcomer.register_viewer();
  ASSERT_TRUE(newcomer.wait_for_reply(2s)) << "answered behind the burst";
  const std::chrono::duration<double, std::milli> answered_in = std::chrono::steady_clock::now() - sent;
  std::printf("registration answered %.2f ms after a burst of 4000 empty datagrams\n", answered_in.count());

  // Both register again, as every second: the viewer gets no reply, so it
  // never left, and the box state of the next whole pass counts it and the
  // newcomer.
  const auto register_both = [&] {
    viewer.register_viewer();
    newcomer.register_viewer();
  };
  register_both();
  int replies = 0;
  int box_states = 0;
  while (box_states < 2) {  // the first may be of a pass begun before
    const auto datagram = viewer.next_datagram(kPass);
    ASSERT_TRUE(datagram) << "status messages keep coming";
    replies += *datagram == "B";
    const auto frame = test::parse_frame(*datagram);
    if (!frame || frame->type() != 6) continue;
    if (++box_states == 1) {
      register_both();
    } else {
      EXPECT_EQ(frame->payload[2], 2) << "viewer count";
    }
  }
  EXPECT_EQ(replies, 0) << "the viewer was dropped and registered anew";
}

TEST_F(ViewerLinkSystemTest, AnUnregisteredViewerGetsNothingMore) {
  Process daemon = start_daemon();
  TestViewer viewer;
  register_and_expect_reply(viewer);
  ASSERT_TRUE(viewer.next_message(17, 2s));
  viewer.unregister();
  ASSERT_TRUE(daemon.wait_for_errors("client 127.0.0.1:" + std::to_string(viewer.port()) + " removed\n", 1s));
  viewer.frames_for(100ms);  // what was already on its way
  EXPECT_TRUE(viewer.frames_for(1500ms).empty());
}

TEST_F(ViewerLinkSystemTest, TheEleventhViewerIsRefused) {
  Process daemon = start_daemon();
  std::vector<TestViewer> viewers(11);
  for (std::size_t i = 0; i < 10; ++i) register_and_expect_reply(viewers[i]);
  viewers[10].register_viewer();
  EXPECT_TRUE(viewers[10].frames_for(1500ms).empty()) << "neither a reply nor status messages";
  const auto keep_registered = [&] {  // as viewers do every second
    for (std::size_t i = 0; i < 10; ++i) viewers[i].register_viewer();
  };
  keep_registered();
  ASSERT_TRUE(viewers[0].next_message(6, kPass));  // may be of a pass begun before the registrations
  keep_registered();
  const auto box_state = viewers[0].next_message(6, kPass);
  ASSERT_TRUE(box_state);
  EXPECT_EQ(box_state->payload[2], 10) << "viewer count";
}

TEST_F(ViewerLinkSystemTest, ASilentViewerIsDroppedFiveToEightSecondsAfterItsLastRegistration) {
  Process daemon = start_daemon();
  TestViewer viewer;
  register_and_expect_reply(viewer);
  const auto registered = std::chrono::steady_clock::now();
  const std::string lost = "Client 127.0.0.1:" + std::to_string(viewer.port()) + " lost\n";
  ASSERT_TRUE(daemon.wait_for_errors(lost, 10s));
  const auto silent_for = std::chrono::steady_clock::now() - registered;
  EXPECT_GE(silent_for, 5s);
  EXPECT_LE(silent_for, 8500ms);
}

TEST_F(ViewerLinkSystemTest, SendsJoystickAboutOnceASecondAndRcChannelsAboutThreeTimesASecond) {
  Process daemon = start_daemon("rc_input_enabled=1\n");
  TestViewer viewer;
  register_and_expect_reply(viewer);
  int joystick = 0;
  int rc = 0;
  for (const auto& frame : viewer.frames_for(3100ms)) {
    if (frame.type() == 17) {
      EXPECT_EQ(frame.payload.size(), 7u);
      ++joystick;
    }
    if (frame.type() == 15) {
      EXPECT_EQ(frame.payload.size(), 67u);
      ++rc;
    }
  }
  EXPECT_GE(joystick, 2);
  EXPECT_LE(joystick, 4);
  EXPECT_GE(rc, 8);
  EXPECT_LE(rc, 11);
}

TEST_F(ViewerLinkSystemTest, APendingCommandIsTakenAndCleared) {
  Process daemon = start_daemon();
  SharedMapping mapping(kHudRecordName);
  auto& hud = mapping.as<HudRecord>();
  copy_text(hud.pending_command, R"({"cmd":"camera","param":"mode","value1":"video"})");
  EXPECT_TRUE(test::wait_until([&] { return hud.pending_command[0] == '\0'; }, 1s));
  EXPECT_EQ(std::string(hud.pending_command, sizeof hud.pending_command), std::string(512, '\0'));
}

TEST_F(ViewerLinkSystemTest, TheViewerToolRegistersDecodesAndUnregisters) {
  Process daemon = start_daemon();
  SharedMapping hud_mapping(kHudRecordName);
  copy_text(hud_mapping.as<HudRecord>().last_media_file, "100MEDIA/DJI_0042.MOV");
  Process viewer({test::bin_path("qbxview"), "--duration", "4"});  // one whole status pass at least
  EXPECT_EQ(viewer.wait_exit(10s), 0) << viewer.errors();
  const std::string lines = viewer.output();
  for (const char* expected : {"registered with 127.0.0.1:4242", "name=camera_link", "name=box_state",
                               "version=\"0.21.12\"", "file=\"100MEDIA/DJI_0042.MOV\""}) {
    EXPECT_NE(lines.find(expected), std::string::npos) << expected << " in:\n" << lines;
  }
  EXPECT_TRUE(daemon.wait_for_errors(" removed\n", 1s)) << "the tool unregisters on its way out";
}

TEST_F(ViewerLinkSystemTest, ExitsWith100WhenThePortIsTaken) {
  UniqueFd squatter = test::udp_socket({"0.0.0.0", 4242});
  ASSERT_TRUE(squatter);
  test::write_file(test::work_dir() + "/quillerbandix.conf", "");
  Process daemon({test::bin_path("quillerbandix")});
  EXPECT_EQ(daemon.wait_exit(kStartTimeout), 100);
  EXPECT_NE(daemon.errors().find("discovery bind failed\n"), std::string::npos) << daemon.errors();
}

}  // namespace
}  // namespace qbx
