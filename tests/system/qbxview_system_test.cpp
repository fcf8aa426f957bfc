// qbxview, the real program, against a fake box made here (a UDP socket on
// loopback that takes the tool's registrations and commands and sends it
// frames, as the daemon's command port does) and against the real daemon.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = 5s;

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (const int value : values) text += static_cast<char>(value);
  return text;
}

std::string le16(int value) {
  return bytes({value & 0xFF, (value >> 8) & 0xFF});
}

// What the tool sends: the header with channel 0 and nothing else set.
std::string to_box(const std::string& payload) {
  return std::string(12, '\0').replace(0, 1, "B") + payload;
}

const std::string kRegistration = to_box(bytes({0, 0}));
const std::string kOnlyDataRegistration = to_box(bytes({0, 1}));
const std::string kUnregistration = to_box(bytes({1}));

bool is_registration(const std::string& datagram) {
  return datagram == kRegistration || datagram == kOnlyDataRegistration;
}

class FakeBox {
 public:
  FakeBox() : socket_(test::udp_socket({"127.0.0.1", 0})) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }

  std::string port() const { return std::to_string(port_); }

  // The next datagram from the tool; its source becomes where send() goes.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) {
    pollfd entry{socket_.get(), POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    std::string datagram(65536, '\0');
    socklen_t length = sizeof viewer_;
    const ssize_t size = recvfrom(socket_.get(), datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<sockaddr*>(&viewer_), &length);
    if (size < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(size));
    return datagram;
  }

  // The next datagram that is not one of the renewals of the registration.
  std::optional<std::string> receive_besides_registrations(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      auto datagram = receive(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
      if (datagram && !is_registration(*datagram)) return datagram;
    }
    return std::nullopt;
  }

  void send(const std::string& datagram) const {
    sendto(socket_.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&viewer_),
           sizeof viewer_);
  }

  // A frame with the box's next sequence number.
  void send_frame(int channel, const std::string& payload) {
    send_numbered_frame(sequence_, channel, payload);
  }

  // A frame with the given number; the box's numbers go on after it.
  void send_numbered_frame(std::uint32_t sequence, int channel, const std::string& payload) {
    std::string header = bytes({'B', channel, 0, 0});
    for (int i = 0; i < 4; ++i) header += static_cast<char>(sequence >> (8 * i));
    send(header + std::string(4, '\0') + payload);
    sequence_ = sequence + 1;
  }

  void skip_frames(std::uint32_t count) { sequence_ += count; }

 private:
  UniqueFd socket_;
  std::uint16_t port_ = 0;
  sockaddr_in viewer_{};
  std::uint32_t sequence_ = 0;
};

Process start_viewer(const FakeBox& box, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {test::bin_path("qbxview"), "--port", box.port()};
  argv.insert(argv.end(), options.begin(), options.end());
  return Process(argv);
}

// Takes the first registration and answers it as a box answers a new viewer.
void accept_registration(FakeBox& box, const Process& viewer) {
  const auto first = box.receive(kTimeout);
  ASSERT_TRUE(first) << viewer.errors();
  ASSERT_TRUE(is_registration(*first));
  box.send("B");
  ASSERT_TRUE(viewer.wait_for_output("registered with 127.0.0.1:" + box.port() + "\n", kTimeout))
      << viewer.output();
}

std::string version_message() {
  return bytes({11, 0, 21, 12, 0, 0, 0});
}

TEST(QbxviewSystem, RegistersAndRenewsTheRegistrationEverySecond) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string registration;
  };
  const Case cases[] = {
      {"all channels", {}, kRegistration},
      {"only data", {"--only-data"}, kOnlyDataRegistration},
  };
  for (const auto& c : cases) {
    FakeBox box;
    const auto started = Clock::now();
    Process viewer = start_viewer(box, c.options);
    for (int registration = 0; registration < 3; ++registration) {
      const auto datagram = box.receive(kTimeout);
      ASSERT_TRUE(datagram) << c.name << ", registration " << registration;
      EXPECT_EQ(*datagram, c.registration) << c.name;
    }
    // Three registrations take two renewal periods, not a flood; a slow
    // machine can only make them take longer.
    EXPECT_GE(Clock::now() - started, 1500ms) << c.name;
  }
}

TEST(QbxviewSystem, SendsTheCommandsInOrderRightAfterTheFirstRegistration) {
  FakeBox box;
  Process viewer =
      start_viewer(box, {"--send", R"({"cmd":"x"})", "--gimbal", "1,-300,200", "--local-video", "on"});
  const std::string expected[] = {
      kRegistration,
      to_box(R"({"cmd":"x"})"),
      to_box(bytes({5, 1, 0xD4, 0xFE, 0xC8, 0x00, 0, 0})),
      to_box(bytes({2, 1})),
  };
  for (const auto& datagram : expected) {
    EXPECT_EQ(box.receive(kTimeout), datagram) << viewer.errors();
  }
}

TEST(QbxviewSystem, SendsOnlyTheCommandsAndExitsWithoutRegistering) {
  FakeBox box;
  Process viewer =
      start_viewer(box, {"--no-register", "--send", R"({"cmd":"configrequest"})", "--local-video", "off"});
  EXPECT_EQ(viewer.wait_exit(kTimeout), 0) << viewer.errors();
  EXPECT_EQ(box.receive(kTimeout), to_box(R"({"cmd":"configrequest"})"));
  EXPECT_EQ(box.receive(kTimeout), to_box(bytes({2, 0})));
  // It has exited, so anything more it sent would be waiting already.
  EXPECT_EQ(box.receive(0ms), std::nullopt);
}

TEST(QbxviewSystem, PrintsEachMessageOfTheBoxAsOneLineInArrivalOrder) {
  const std::string messages[] = {
      bytes({9, 50, 70, 0xC4}) + le16(5745) + std::string("camnet").append(14, '\0') + bytes({0}),
      bytes({6, 0x15, 1, 0x12, 0x02, 3, 0}),
      version_message(),
      bytes({18, 12}) + "DJI_0042.MP4",
      bytes({17, 2, 0, 0, 0, 0, 0}),
      bytes({17, 1, 0, 0, 3, 0, 0, 0, 16}) + le16(100) + le16(-100) + std::string(28, '\0'),
      R"({"cmd":"wlanscan","param":"2","value":"netA,netB"})",
  };
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"text",
       {},
       {"type=9 name=camera_link quality=50 quality_max=70 signal=-60 frequency=5745 ssid=\"camnet\"",
        "type=6 name=box_state always_one=1 access_point=0 hdmi=1 internet=0 camera_connected=1 "
        "camera_disabled=0 restart=0 power=0 viewers=1 udp=0 rtmp=1 mpegts=0 tcp=0 rtsp=1 focus_assistant=0 "
        "onboard_recording=1 rc_input_state=3",
        "type=11 name=version version=\"0.21.12\"", "type=18 name=media_file file=\"DJI_0042.MP4\"",
        "type=17 name=joystick joystick_state=2",
        "type=17 name=joystick joystick_state=1 joystick_byte_2=0 joystick_byte_3=0 buttons=3 axis_count=16 "
        "axes=100,-100,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
        R"(type=123 name=json json={"cmd":"wlanscan","param":"2","value":"netA,netB"})"}},
      {"json",
       {"--json"},
       {R"({"type":9,"name":"camera_link","quality":50,"quality_max":70,"signal":-60,"frequency":5745,"ssid":"camnet"})",
        R"({"type":6,"name":"box_state","always_one":true,"access_point":false,"hdmi":true,"internet":false,)"
        R"("camera_connected":true,"camera_disabled":false,"restart":false,"power":false,"viewers":1,"udp":false,)"
        R"("rtmp":true,"mpegts":false,"tcp":false,"rtsp":true,"focus_assistant":false,"onboard_recording":true,)"
        R"("rc_input_state":3})",
        R"({"type":11,"name":"version","version":"0.21.12"})",
        R"({"type":18,"name":"media_file","file":"DJI_0042.MP4"})",
        R"({"type":17,"name":"joystick","joystick_state":2})",
        R"({"type":17,"name":"joystick","joystick_state":1,"joystick_byte_2":0,"joystick_byte_3":0,"buttons":3,)"
        R"("axis_count":16,"axes":[100,-100,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})",
        R"({"type":123,"name":"json","json":{"cmd":"wlanscan","param":"2","value":"netA,netB"}})"}},
  };
  for (const auto& c : cases) {
    FakeBox box;
    Process viewer = start_viewer(box, c.options);
    ASSERT_TRUE(box.receive(kTimeout)) << c.name << ": no registration";
    for (const auto& message : messages) box.send_frame(0, message);
    ASSERT_TRUE(viewer.wait_for_output(c.lines.back() + "\n", kTimeout)) << c.name << ":\n"
                                                                         << viewer.output();
    const std::string output = viewer.output();
    std::size_t at = 0;
    for (const auto& line : c.lines) {
      const auto found = output.find(line + "\n", at);
      ASSERT_NE(found, std::string::npos) << c.name << ": " << line << "\nmissing or out of order in:\n"
                                          << output;
      at = found + line.size();
    }
  }
}

TEST(QbxviewSystem, ReportsLostFramesReorderedFramesAndGarbageAndGoesOn) {
  FakeBox box;
  Process viewer = start_viewer(box);
  accept_registration(box, viewer);
  for (const std::uint32_t sequence : {0u, 1u, 2u, 4u, 3u, 9u, 10u})
    box.send_numbered_frame(sequence, 0, version_message());
  ASSERT_TRUE(viewer.wait_for_output("gap: expected 5 got 9 (4 lost)\n", kTimeout)) << viewer.output();
  EXPECT_NE(viewer.output().find("reordered: got 3 after 4\n"), std::string::npos) << viewer.output();
  EXPECT_EQ(viewer.output().find("gap: expected 3"), std::string::npos) << viewer.output();

  box.send("Bxx");
  box.send("hello");
  box.send_frame(5, "?");
  box.send_frame(0, bytes({9, 50, 70}));
  box.send_frame(0, bytes({18, 8}) + "last.mov");
  for (const char* line :
       {"ignored: short frame (3 bytes: 427878)\n", "ignored: not a frame (5 bytes: 68656c6c6f)\n",
        "ignored: unknown channel (13 bytes: 420500000b000000000000003f)\n",
        "type=9 name=camera_link error=\"bad length, expected 27\" length=3 bytes=093246\n",
        "type=18 name=media_file file=\"last.mov\"\n"}) {
    EXPECT_TRUE(viewer.wait_for_output(line, kTimeout)) << line << "missing in:\n" << viewer.output();
  }
  EXPECT_TRUE(viewer.running());
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.wait_exit(kTimeout), 0);
  EXPECT_NE(viewer.output().find(" lost_frames=4 reordered_frames=1 ignored_datagrams=3\n"),
            std::string::npos)
      << viewer.output();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// --stats: a line every second with the traffic of that second, which goes
// back to nothing once the box falls silent, beside the losses so far.
TEST(QbxviewSystem, PrintsTheTrafficRatesOnceASecondWithStats) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string line_start;
    std::vector<std::string> traffic_seen;
    std::string quiet_line;
  };
  const Case cases[] = {
      {"text",
       {"--stats"},
       "stats: ",
       {" video_frames_per_s=", " video_bytes_per_s=", " audio_frames_per_s=", " audio_bytes_per_s=",
        "stats: status_messages_per_s="},
       "stats: status_messages_per_s=0 video_frames_per_s=0 video_bytes_per_s=0 audio_frames_per_s=0 "
       "audio_bytes_per_s=0 lost_frames=4 reordered_frames=1\n"},
      {"json",
       {"--stats", "--json"},
       R"({"event":"stats",)",
       {R"("video_frames_per_s":)", R"("video_bytes_per_s":)", R"("audio_frames_per_s":)",
        R"("audio_bytes_per_s":)", R"("status_messages_per_s":)"},
       R"({"event":"stats","status_messages_per_s":0,"video_frames_per_s":0,"video_bytes_per_s":0,)"
       R"("audio_frames_per_s":0,"audio_bytes_per_s":0,"lost_frames":4,"reordered_frames":1})"
       "\n"},
  };
  for (const Case& c : cases) {
    FakeBox box;
    const auto started = Clock::now();
    Process viewer = start_viewer(box, c.options);
    const auto first = box.receive(kTimeout);
    ASSERT_TRUE(first && is_registration(*first)) << c.name;
    for (const std::uint32_t sequence : {0u, 2u, 1u, 7u})
      box.send_numbered_frame(sequence, 1, std::string(1000, 'v'));
    // Three of each kind: a rate still rounds to 1 or more should the line
    // come seconds late on a busy machine.
    for (int i = 0; i < 3; ++i) {
      box.send_frame(2, std::string(100, 'a'));
      box.send_frame(0, version_message());
    }
    ASSERT_TRUE(viewer.wait_for_output(c.quiet_line, 2 * kTimeout)) << c.name << ":\n" << viewer.output();
    const auto lines_by_now =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() + 1;

    const std::string output = viewer.output();
    // Each figure was above 0 in the line of the second it came in.
    for (const std::string& figure : c.traffic_seen) {
      bool seen = false;
      for (std::size_t at = output.find(figure); at != std::string::npos; at = output.find(figure, at + 1)) {
        const char digit = output[at + figure.size()];
        seen = seen || (digit >= '1' && digit <= '9');
      }
      EXPECT_TRUE(seen) << c.name << ": " << figure << " never above 0 in:\n" << output;
    }
    EXPECT_LE(static_cast<long>(count_of(output, c.line_start)), lines_by_now)
        << c.name << ": more than a line a second:\n"
        << output;
  }
}

TEST(QbxviewSystem, AppendsVideoAndAudioPayloadsToTheirFilesInOrder) {
  const std::string video_path = test::work_dir() + "/video.h264";
  const std::string audio_path = test::work_dir() + "/audio.raw";
  std::string large(3992, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  FakeBox box;
  Process viewer = start_viewer(box, {"--video", video_path, "--audio", audio_path});
  accept_registration(box, viewer);

  box.send_frame(1, bytes({0, 0, 0, 1}) + "first");
  box.send_frame(2, "aa");
  box.send_frame(0, version_message());
  box.send_frame(1, large);
  box.send_frame(1, bytes({0, 1, 2}));
  box.send_frame(2, "bb");

  const std::string video = bytes({0, 0, 0, 1}) + "first" + large + bytes({0, 1, 2});
  EXPECT_TRUE(test::wait_until([&] { return test::read_file(video_path) == video; }, kTimeout))
      << test::read_file(video_path).value_or("(no file)").size() << " bytes of video";
  EXPECT_TRUE(test::wait_until([&] { return test::read_file(audio_path) == "aabb"; }, kTimeout))
      << test::read_file(audio_path).value_or("(no file)");
}

TEST(QbxviewSystem, UnregistersAndExitsZeroAtEveryEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::function<void(FakeBox&, const Process&)> end;
  };
  const Case cases[] = {
      {"SIGINT", {}, [](FakeBox&, const Process& viewer) { viewer.signal(SIGINT); }},
      {"SIGTERM", {}, [](FakeBox&, const Process& viewer) { viewer.signal(SIGTERM); }},
      {"--count 2",
       {"--count", "2"},
       [](FakeBox& box, const Process&) {
         box.send_frame(0, version_message());
         box.send_frame(0, version_message());
       }},
      {"--duration 1", {"--duration", "1"}, [](FakeBox&, const Process&) {}},
  };
  for (const auto& c : cases) {
    FakeBox box;
    Process viewer = start_viewer(box, c.options);
    accept_registration(box, viewer);
    c.end(box, viewer);
    EXPECT_EQ(box.receive_besides_registrations(kTimeout), kUnregistration) << c.name;
    EXPECT_EQ(viewer.wait_exit(kTimeout), 0) << c.name << ": " << viewer.errors();
    EXPECT_NE(viewer.output().find("\nsummary: status_messages="), std::string::npos) << c.name << ":\n"
                                                                                      << viewer.output();
  }
}

// A box answers a new viewer with its reply; one whose reply was lost still
// sends it frames.
TEST(QbxviewSystem, ExitsNonZeroWhenNoBoxEverAnswered) {
  enum class Box { Absent, Silent, FramesWithoutReply };
  struct Case {
    const char* name;
    Box box;
    int exit_status;
  };
  const Case cases[] = {
      {"nothing listening", Box::Absent, 3},
      {"silent box", Box::Silent, 3},
      {"frames but no reply", Box::FramesWithoutReply, 0},
  };
  for (const Case& c : cases) {
    std::optional<FakeBox> box(std::in_place);
    const std::string port = box->port();
    if (c.box == Box::Absent) box.reset();
    Process viewer({test::bin_path("qbxview"), "--port", port, "--duration", "1"});
    if (c.box == Box::FramesWithoutReply) {
      ASSERT_TRUE(box->receive(kTimeout)) << c.name;
      box->send_frame(0, version_message());
    }
    EXPECT_EQ(viewer.wait_exit(kTimeout), c.exit_status) << c.name;
    const std::string no_box = "qbxview: no box answered at 127.0.0.1:" + port + "\n";
    const std::string errors = viewer.errors();
    if (c.exit_status == 0) {
      EXPECT_EQ(errors.find(no_box), std::string::npos) << c.name << ": " << errors;
    } else {
      EXPECT_TRUE(errors.ends_with(no_box)) << c.name << ": " << errors;
      EXPECT_EQ(errors.find(no_box), errors.size() - no_box.size()) << c.name << ": said once";
    }
  }
}

TEST(QbxviewSystem, CountsOnlyDecodedMessages) {
  FakeBox box;
  Process viewer = start_viewer(box, {"--count", "2"});
  accept_registration(box, viewer);
  box.send_frame(0, bytes({4, 0}));
  box.send_frame(0, version_message());
  box.send_frame(0, bytes({18, 1}) + "a");
  box.send_frame(0, bytes({18, 1}) + "b");
  ASSERT_EQ(viewer.wait_exit(kTimeout), 0) << viewer.errors();
  const std::string output = viewer.output();
  EXPECT_NE(output.find("type=4 name=unknown"), std::string::npos) << output;
  EXPECT_NE(output.find("file=\"a\"\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("file=\"b\""), std::string::npos) << output;
}

TEST(QbxviewSystem, RejectsABadCommandLineWithUsage) {
  const std::vector<std::string> cases[] = {
      {"--port", "0"}, {"--gimbal", "1,2"}, {"--send", "not json"}, {"--no-register"}, {"--bogus"},
  };
  for (const auto& options : cases) {
    std::vector<std::string> argv = {test::bin_path("qbxview")};
    argv.insert(argv.end(), options.begin(), options.end());
    Process viewer(argv);
    EXPECT_EQ(viewer.wait_exit(kTimeout), 2) << options[0];
    EXPECT_NE(viewer.errors().find("Usage: qbxview"), std::string::npos)
        << options[0] << ": " << viewer.errors();
  }
}

// ------------------------------------------------------- the real daemon

std::optional<std::int64_t> summary_figure(const std::string& output, const std::string& name) {
  const std::size_t summary = output.rfind("summary: ");
  if (summary == std::string::npos) return std::nullopt;
  const std::size_t at = output.find(" " + name + "=", summary);
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(output.substr(at + name.size() + 2));
}

// The daemon numbers the frames of every channel with one counter, so the
// numbers an only-data viewer sees skip the video: none of that is a loss.
TEST(QbxviewSystem, AnOnlyDataViewerOfTheRealBoxCountsNoLossWhileVideoFlows) {
  Process daemon({test::bin_path("quillerbandix")});
  Process data_viewer({test::bin_path("qbxview"), "--only-data", "--duration", "3"});
  Process full_viewer({test::bin_path("qbxview"), "--duration", "3"});
  const UniqueFd framepump = test::udp_socket({"127.0.0.1", 0});
  const std::string chunk(6000, 'v');
  while (data_viewer.running() || full_viewer.running()) {
    test::send_datagram(framepump.get(), {"127.0.0.1", 5000}, chunk);
    std::this_thread::sleep_for(5ms);  // a camera's pace, not a wait for anything
  }
  ASSERT_EQ(full_viewer.wait_exit(kTimeout), 0) << full_viewer.errors();
  EXPECT_GT(summary_figure(full_viewer.output(), "video_frames").value_or(0), 0) << "no video flowed";
  ASSERT_EQ(data_viewer.wait_exit(kTimeout), 0) << data_viewer.errors();
  const std::string output = data_viewer.output();
  EXPECT_GT(summary_figure(output, "status_messages").value_or(0), 0) << output;
  EXPECT_EQ(output.find("gap:"), std::string::npos) << output;
  EXPECT_EQ(output.find("sequence back:"), std::string::npos) << output;
  EXPECT_NE(output.find(" video_frames=0 "), std::string::npos) << output;
  EXPECT_NE(output.find(" lost_frames=unknown reordered_frames=unknown "), std::string::npos) << output;
}

}  // namespace
}  // namespace qbx
