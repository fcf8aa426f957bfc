// The whole chain at once, as the demo runs it: camsim as the camera (video,
// and its card over FTP), packetpump and framepump run as the box's start-up
// scripts run them, the daemon logged in to relaysim, and two viewers, one
// straight at the box and one through the relay server. The video that each
// viewer receives decodes; the camera's telemetry at both viewers follows
// the commands of either (a gimbal move, an RC stick, a recording, a
// parameter change), and the status messages name the new recording. Each
// pump killed and started again, the daemon brings the data and video links
// back to both viewers every time, without a restart of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/system/fault_fixture.h"
#include "tests/system/framepump_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr Endpoint kRelay{"127.0.0.1", 4243};
// Restart=always of a systemd unit waits RestartSec, 100 ms by default.
constexpr auto kRestartDelay = 100ms;
// Only a failing run waits these out.
constexpr auto kDaemonStartTimeout = 15s;  // the relay login comes on the first status pass
constexpr auto kFirstStreamTimeout = 90s;  // the first camsim of a machine makes its clip first
constexpr auto kEffectTimeout = 15s;
// The card is listed a second after the request; the name goes out on the
// next status pass, every 3 s.
constexpr auto kMediaFileTimeout = 20s;
constexpr auto kExitTimeout = 10s;
constexpr auto kRecoveryTimeout = 30s;
// Link reports come every status pass (3 s); a link is down after 3 s
// without camera packets or 1 s without video, seen at the next pass.
constexpr auto kLinkReportTimeout = 15s;
constexpr std::size_t kEnoughVideo = 600'000;  // a few keyframes' worth

constexpr int kAttitude = 0;
constexpr int kCameraStatus = 7;
constexpr int kMediaFile = 18;
constexpr int kJson = '{';

const char* const kConfig =
    "camera_iface=qbxcam0\n"
    "rc_input_enabled=1\nrc_input_map=pan,tilt\nrc_input_speed_pan=100\nrc_input_speed_tilt=100\n"
    "video_bitrate=2000000\n"
    "server_enabled=1\nserver_host=\"127.0.0.1\"\nserver_port=4243\nserver_user=\"box\"\n";

std::int16_t i16_at(const std::string& payload, std::size_t at) {
  if (payload.size() < at + 2) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(payload[at]) |
                                   static_cast<std::uint8_t>(payload[at + 1]) << 8);
}

std::uint8_t byte_at(const std::string& payload, std::size_t at) {
  return payload.size() > at ? static_cast<std::uint8_t>(payload[at]) : 0;
}

int yaw_x100(const std::string& attitude) {
  return i16_at(attitude, 1);
}

int pitch_x100(const std::string& attitude) {
  return i16_at(attitude, 3);
}

int work_mode(const std::string& status) {
  return byte_at(status, 1);
}

bool recording(const std::string& status) {
  return byte_at(status, 2) >> 6 == 2;
}

std::uintmax_t kept_size(const std::string& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

std::string media_file(const std::string& message) {
  return message.substr(2, byte_at(message, 1));
}

// What ffprobe makes of an H.264 file.
struct Decoded {
  int width = 0;
  int height = 0;
  long pictures = 0;  // decoded
  long packets = 0;   // access units found
  std::string errors;
};

Decoded decode(const std::string& file) {
  Process probe({"ffprobe", "-v", "error", "-count_frames", "-count_packets", "-select_streams", "v:0",
                 "-show_entries", "stream=width,height,nb_read_frames,nb_read_packets", "-of", "csv=p=0",
                 file});
  Decoded decoded;
  EXPECT_EQ(probe.wait_exit(60s), 0) << probe.errors();
  std::istringstream fields(probe.output());
  std::string field;
  std::vector<long> values;
  while (std::getline(fields, field, ',')) values.push_back(std::strtol(field.c_str(), nullptr, 10));
  if (values.size() == 4) {
    decoded.width = static_cast<int>(values[0]);
    decoded.height = static_cast<int>(values[1]);
    decoded.pictures = values[2];
    decoded.packets = values[3];
  }
  decoded.errors = probe.errors();
  return decoded;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QBX_REQUIRE_TOOL("ffmpeg");
    QBX_REQUIRE_TOOL("ffprobe");
    Process python({"/usr/bin/python3", "-c", "import pyftpdlib"});
    if (python.wait_exit(30s) != 0) GTEST_SKIP() << "python3-pyftpdlib is not installed (make deps)";
    ASSERT_TRUE(rig_.ready());
    camsim_.emplace(start_camsim(rig_, {"--ftp", "--media", sandbox_dir() + "/card"}));
    relay_.emplace(std::vector<std::string>{bin_path("relaysim"), "--listen", "127.0.0.1:4243"});
    ASSERT_TRUE(relay_->wait_for_output("listening on", kStartTimeout)) << relay_->errors();
    write_file(work_dir() + "/quillerbandix.conf", kConfig);
    daemon_.emplace(std::vector<std::string>{bin_path("quillerbandix")});
    // Through the relay server only once the box has logged in there.
    ASSERT_TRUE(wait_for([&] { return direct_.registered() && remote_.registered(); }, kDaemonStartTimeout))
        << state();
    for (WatchedViewer* viewer : viewers()) viewer->keep_video(video_file(*viewer, "first"), true);
    pumps_on_ = true;
    ASSERT_TRUE(wait_for(
        [&] {
          return both([](const WatchedViewer& v) {
            return v.telemetry_at() != Moment{} && v.video_at() != Moment{} &&
                   v.link_report_at(WatchedViewer::kDataLink, WatchedViewer::kLinkUp) != Moment{} &&
                   v.link_report_at(WatchedViewer::kVideoLink, WatchedViewer::kLinkUp) != Moment{};
          });
        },
        kFirstStreamTimeout))
        << state();
  }

  std::vector<WatchedViewer*> viewers() { return {&direct_, &remote_}; }

  std::string video_file(const WatchedViewer& viewer, const std::string& part) const {
    return sandbox_dir() + "/" + (&viewer == &direct_ ? "direct-" : "remote-") + part + ".h264";
  }

  // One turn of everything beside the test: the viewers read and register
  // again, the scripts start again the pumps that have gone.
  void service() {
    const Moment now = Clock::now();
    direct_.service(now);
    remote_.service(now);
    if (!pumps_on_) return;
    for (Supervised* pump : {&packetpump_, &framepump_}) pump->service(now);
  }

  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return wait_serving([this] { service(); }, done, timeout);
  }

  bool both(const std::function<bool(const WatchedViewer&)>& holds) const {
    return holds(direct_) && holds(remote_);
  }

  // Both viewers' latest message of the type came after `since` and holds.
  bool both_told(int type, Moment since, const std::function<bool(const std::string&)>& holds) const {
    return both([&](const WatchedViewer& v) {
      const WatchedViewer::Message* message = v.last_message(type);
      return message != nullptr && message->at > since && holds(message->payload);
    });
  }

  // A JSON command from a viewer, as the app sends it.
  Moment command(WatchedViewer& viewer, const std::string& json) {
    viewer.send(viewer_frame(json));
    return Clock::now();
  }

  static void qbxinput(const std::vector<std::string>& step) {
    std::vector<std::string> argv = {bin_path("qbxinput")};
    argv.insert(argv.end(), step.begin(), step.end());
    Process tool(argv);
    EXPECT_EQ(tool.wait_exit(kStartTimeout), 0) << tool.errors();
  }

  std::optional<int> yaw() const {
    const WatchedViewer::Message* attitude = direct_.last_message(kAttitude);
    if (attitude == nullptr) return std::nullopt;
    return yaw_x100(attitude->payload);
  }

  std::string state() const {
    const Moment now = Clock::now();
    std::ostringstream text;
    text << "direct " << direct_.describe(now) << "\nremote " << remote_.describe(now) << "\n";
    for (const Supervised* pump : {&packetpump_, &framepump_}) {
      text << pump->name() << ": " << pump->runs() << " runs";
      if (!pump->exits().empty()) {
        const Supervised::Exit& last = pump->exits().back();
        text << ", run " << last.run << " ended with " << last.code << ": " << last.output;
      }
      text << "\n";
    }
    if (camsim_) text << "camsim: " << tail(camsim_->output() + camsim_->errors()) << "\n";
    if (relay_) text << "relaysim: " << tail(relay_->output()) << "\n";
    if (daemon_) text << "daemon: " << tail(daemon_->errors()) << "\n";
    return text.str();
  }

  CameraRig rig_;
  std::optional<Process> camsim_;
  std::optional<Process> relay_;
  std::optional<Process> daemon_;
  WatchedViewer direct_;
  WatchedViewer remote_{kRelay};
  bool pumps_on_ = false;
  Supervised packetpump_{{bin_path("packetpump"), "-i", "qbxcam0"}, kRestartDelay};
  Supervised framepump_{{bin_path("framepump"), "-i", "qbxcam0"}, kRestartDelay};
};

// Every picture that reached a viewer decodes: the file holds the stream
// from framepump's first chunk on.
void expect_decodable(const std::string& file) {
  SCOPED_TRACE(file);
  const Decoded decoded = decode(file);
  EXPECT_EQ(decoded.width, 1280);
  EXPECT_EQ(decoded.height, 720);
  EXPECT_GE(decoded.packets, 15) << "half a second of video at least";
  // The file may end inside its last picture.
  EXPECT_GE(decoded.pictures, decoded.packets - 1) << decoded.errors;
}

TEST_F(EndToEndTest, BothViewersGetDecodableVideoAndTelemetryThatFollowsTheirCommands) {
  ASSERT_TRUE(wait_for(
      [&] {
        return both(
            [&](const WatchedViewer& v) { return kept_size(video_file(v, "first")) >= kEnoughVideo; });
      },
      kStreamTimeout))
      << state();
  for (WatchedViewer* viewer : viewers()) viewer->keep_video({});
  for (WatchedViewer* viewer : viewers()) expect_decodable(video_file(*viewer, "first"));

  // A gimbal move from the remote viewer, in tenths of a degree.
  Moment sent = command(remote_, R"({"cmd":"position","param":"move","value1":"300","value2":"-150"})");
  EXPECT_TRUE(wait_for(
      [&] {
        return both_told(kAttitude, sent, [](const std::string& attitude) {
          return std::abs(yaw_x100(attitude) - 3000) <= 100 && std::abs(pitch_x100(attitude) + 1500) <= 100;
        });
      },
      kEffectTimeout))
      << state();

  // The RC receiver's pan stick, through the daemon's control loop.
  const int yaw_before = yaw().value_or(0);
  sent = Clock::now();
  qbxinput({"set", "rc", "tilt", "0"});
  qbxinput({"set", "rc", "pan", "0.6"});
  qbxinput({"set", "rc", "state", "6"});
  EXPECT_TRUE(wait_for(
      [&] {
        return both_told(kAttitude, sent, [&](const std::string& attitude) {
          return yaw_x100(attitude) - yaw_before >= 1000;
        });
      },
      kEffectTimeout))
      << "10 degrees to the right\n"
      << state();
  qbxinput({"clear", "rc"});

  // A recording, started by one viewer and stopped by the other.
  sent = command(direct_, R"({"cmd":"camera","param":"mode","value1":"video"})");
  ASSERT_TRUE(wait_for(
      [&] { return both_told(kCameraStatus, sent, [](const std::string& s) { return work_mode(s) == 1; }); },
      kEffectTimeout))
      << state();
  sent = command(remote_, R"({"cmd":"record","param":"start"})");
  ASSERT_TRUE(wait_for([&] { return both_told(kCameraStatus, sent, recording); }, kEffectTimeout)) << state();
  sent = command(direct_, R"({"cmd":"record","param":"stop"})");
  EXPECT_TRUE(wait_for(
      [&] { return both_told(kCameraStatus, sent, [](const std::string& s) { return !recording(s); }); },
      kEffectTimeout))
      << state();
  EXPECT_TRUE(wait_for(
      [&] {
        return both_told(kMediaFile, sent,
                         [](const std::string& m) { return media_file(m) == "100MEDIA/DJI_0001.MOV"; });
      },
      kMediaFileTimeout))
      << "the camera's card starts empty, so its first file\n"
      << state();

  // A parameter change, written to the box's configuration and reported.
  command(remote_, R"({"cmd":"updateparam","name":"video_bitrate","value":"4000000"})");
  EXPECT_TRUE(wait_for(
      [] {
        return read_file("/boot/quillerbandix.conf").value_or("").find("video_bitrate=4000000\r\n") !=
               std::string::npos;
      },
      kEffectTimeout));
  sent = command(direct_, R"({"cmd":"configrequest"})");
  EXPECT_TRUE(wait_for(
      [&] {
        return both_told(kJson, sent, [](const std::string& report) {
          return report.find("\"vbitrate\":4000000,") != std::string::npos;
        });
      },
      kEffectTimeout))
      << state();
}

struct RestartCase {
  const char* name;
  bool packetpump;  // else framepump
  int signal_number;
  // The scripts start the pump again only once the viewers have been told
  // that its link is down; else after kRestartDelay.
  bool after_link_down;
};

constexpr RestartCase kRestarts[] = {
    {"packetpump killed", true, SIGKILL, false},
    {"framepump killed", false, SIGKILL, false},
    {"packetpump stopped until the data link is down", true, SIGTERM, true},
    {"framepump stopped until the video link is down", false, SIGTERM, true},
};

TEST_F(EndToEndTest, EveryPumpRestartBringsBothLinksBackToBothViewersWithoutADaemonRestart) {
  const pid_t daemon_pid = daemon_->pid();
  int mode = 0;
  for (std::size_t turn = 0; turn < std::size(kRestarts); ++turn) {
    const RestartCase& row = kRestarts[turn];
    SCOPED_TRACE(row.name);
    const std::string part = "restart" + std::to_string(turn);
    Supervised& pump = row.packetpump ? packetpump_ : framepump_;
    const WatchedViewer::Link link = row.packetpump ? WatchedViewer::kDataLink : WatchedViewer::kVideoLink;
    if (!row.packetpump) {
      // The new run's stream, from its start.
      for (WatchedViewer* viewer : viewers()) viewer->keep_video(video_file(*viewer, part), true);
    }
    // Under load a run may end by itself (the pumps' silence rules); the
    // scripts then start the next one, which takes the signal.
    ASSERT_TRUE(wait_for([&] { return pump.signal(row.signal_number); }, kRecoveryTimeout)) << state();
    const Moment stopped = Clock::now();
    pump.hold(row.after_link_down);
    const int signalled_run = pump.runs();
    ASSERT_TRUE(wait_for([&] { return pump.exit_of(signalled_run) != nullptr; }, kExitTimeout))
        << pump.name() << " outlived the signal\n"
        << state();
    EXPECT_EQ(pump.exit_of(signalled_run)->code, 128 + row.signal_number)
        << pump.exit_of(signalled_run)->output;
    if (row.after_link_down) {
      ASSERT_TRUE(wait_for(
          [&] {
            return both([&](const WatchedViewer& v) {
              return v.link_report_at(link, WatchedViewer::kLinkDown) > stopped;
            });
          },
          kLinkReportTimeout))
          << "the viewers are not told that the link is down\n"
          << state();
      pump.hold(false);
    }
    ASSERT_TRUE(wait_for([&] { return pump.runs() > signalled_run; }, kRecoveryTimeout)) << state();
    const Moment restarted = pump.started_at();

    // The link's traffic from the new run at both viewers, and the box's
    // report that the link is up.
    ASSERT_TRUE(wait_for(
        [&] {
          return both([&](const WatchedViewer& v) {
            const Moment traffic = row.packetpump ? v.telemetry_at() : v.stream_start_at();
            return traffic > restarted && v.link_report_at(link, WatchedViewer::kLinkUp) > restarted;
          });
        },
        kRecoveryTimeout))
        << "no " << (row.packetpump ? "telemetry" : "fresh video stream") << " through the new "
        << pump.name() << "\n"
        << state();
    if (row.packetpump) {
      // The daemon sends to the new packetpump's port: a command reaches the
      // camera again.
      mode = 1 - mode;
      const Moment sent = command(direct_, std::string(R"({"cmd":"camera","param":"mode","value1":")") +
                                               (mode == 1 ? "video" : "photo") + "\"}");
      EXPECT_TRUE(wait_for(
          [&] {
            return both_told(kCameraStatus, sent, [&](const std::string& s) { return work_mode(s) == mode; });
          },
          kRecoveryTimeout))
          << state();
    } else {
      ASSERT_TRUE(wait_for(
          [&] {
            return both(
                [&](const WatchedViewer& v) { return kept_size(video_file(v, part)) >= kEnoughVideo; });
          },
          kStreamTimeout))
          << state();
      for (WatchedViewer* viewer : viewers()) {
        viewer->keep_video({});
        expect_decodable(video_file(*viewer, part));
      }
    }
    ASSERT_TRUE(daemon_->running()) << state();
    EXPECT_EQ(daemon_->pid(), daemon_pid);
    EXPECT_TRUE(both([](const WatchedViewer& v) { return v.registrations_taken() == 1; }))
        << "the box dropped a viewer and took it in again\n"
        << state();
  }
  // The other link went on beside all of it.
  const Moment end = Clock::now();
  EXPECT_TRUE(wait_for(
      [&] {
        return both([&](const WatchedViewer& v) { return v.telemetry_at() > end && v.video_at() > end; });
      },
      kRecoveryTimeout))
      << state();
}

}  // namespace
}  // namespace qbx::test
