// The box's streaming outputs end to end: camsim's video through framepump
// and the daemon, a test tone as the sound card's audio, and qbxoutputs
// running its gst-launch-1.0 pipelines towards real servers and clients: an
// RTMP server (nginx), UDP and TCP MPEG-TS clients (ffprobe) and the
// viewers, who get the transcoder's video while it is on. Settings change
// through a viewer's "updateparam", as on a box.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/support/rtmp_server.h"
#include "tests/support/sandbox.h"
#include "tests/system/framepump_fixture.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;
using Clock = std::chrono::steady_clock;

// Only a failing run waits these out.
constexpr auto kFirstStreamTimeout = 90s;  // the first camsim of a machine makes its clip first
constexpr auto kProbeTimeout = 60s;
constexpr auto kEffectTimeout = 30s;
// What the outputs promise.
constexpr auto kUrlMove = 5s;
constexpr auto kServerReturn = 5s;

constexpr const char* kTone =
    "audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=2 ! avenc_aac ! aacparse ! "
    "audio/mpeg,stream-format=adts ! udpsink host=127.0.0.1 port=4001";

const char* const kVideoSettings = "video_bitrate=1000000\nvideo_width=640\nvideo_height=480\n";

bool gstreamer_available() {
  Process inspect({"gst-inspect-1.0", "rtmp2sink"});
  return inspect.wait_exit(test::kStartTimeout) == 0;
}

// A JSON text with quotes and backslashes escaped.
std::string json_string(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string updateparam(const std::string& name, const std::string& value) {
  return R"({"cmd":"updateparam","name":")" + name + R"(","value":")" + json_string(value) + R"("})";
}

// What ffprobe decoded of a stream in its first seconds.
struct Probed {
  int width = 0;
  int height = 0;
  long pictures = 0;
  long audio_frames = 0;
  std::string video_codec;
  std::string audio_codec;
  std::string output;
};

Process start_probe(const std::string& url) {
  return Process({"ffprobe", "-v", "error", "-read_intervals", "%+3", "-count_frames", "-show_entries",
                  "stream=codec_type,codec_name,width,height,nb_read_frames", "-of", "csv=p=0", url});
}

// Lines "h264,video,1280,720,42" and "aac,audio,94"; an MPEG-TS stream is
// listed twice, in its program and on its own.
Probed result_of(Process& probe) {
  Probed probed;
  probe.wait_exit(kProbeTimeout);
  probed.output = probe.output() + probe.errors();
  std::istringstream lines(probe.output());
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    if (fields.size() == 5 && fields[1] == "video") {
      probed.video_codec = fields[0];
      probed.width = std::atoi(fields[2].c_str());
      probed.height = std::atoi(fields[3].c_str());
      probed.pictures = std::max(probed.pictures, std::atol(fields[4].c_str()));
    } else if (fields.size() == 3 && fields[1] == "audio") {
      probed.audio_codec = fields[0];
      probed.audio_frames = std::max(probed.audio_frames, std::atol(fields[2].c_str()));
    }
  }
  return probed;
}

Probed probe(const std::string& url) {
  Process probe = start_probe(url);
  return result_of(probe);
}

// The mean loudness of a stream's first seconds of audio, in dB below full
// scale: the card's tone is loud, the silence of no card is not.
std::optional<double> loudness(const std::string& url) {
  Process ffmpeg({"ffmpeg", "-nostdin", "-v", "info", "-t", "3", "-i", url, "-map", "0:a:0", "-af",
                  "volumedetect", "-f", "null", "-"});
  ffmpeg.wait_exit(kProbeTimeout);
  const std::string log = ffmpeg.errors();
  const std::size_t at = log.find("mean_volume: ");
  if (at == std::string::npos) return std::nullopt;
  return std::atof(log.c_str() + at + 13);
}

constexpr double kToneLoudness = -30;     // the test tone is about -5 dB
constexpr double kSilenceLoudness = -60;  // silence is -91 dB

void expect_camera_stream_with_audio(const Probed& probed, const std::string& what) {
  EXPECT_EQ(probed.video_codec, "h264") << what << ": " << probed.output;
  EXPECT_EQ(probed.width, 1280) << what;
  EXPECT_EQ(probed.height, 720) << what;
  EXPECT_GT(probed.pictures, 0) << what << ": decoded pictures";
  EXPECT_EQ(probed.audio_codec, "aac") << what << ": " << probed.output;
  EXPECT_GT(probed.audio_frames, 0) << what << ": decoded audio";
}

// The children qbxoutputs has now.
std::vector<pid_t> children_of(pid_t parent) {
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

std::string command_line(pid_t pid) {
  std::string text = test::read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// Field `number` of /proc/<pid>/stat (1 is the pid), as a number.
long stat_field(pid_t pid, int number) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int i = 3; i <= number && fields >> field; ++i) {
    if (i == number) return std::atol(field.c_str());
  }
  return 0;
}

// User and system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
  return stat_field(pid, 14) + stat_field(pid, 15);
}

// When a process started, in clock ticks since the boot.
long start_ticks(pid_t pid) {
  return stat_field(pid, 22);
}

std::size_t count(const std::string& text, const std::string& part) {
  return test::positions(text, part).size();
}

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

class QbxoutputsSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QBX_REQUIRE_TOOL("ffmpeg");
    QBX_REQUIRE_TOOL("ffprobe");
    if (!gstreamer_available()) GTEST_SKIP() << "GStreamer's tools and plugins are not installed (make deps)";
    ASSERT_TRUE(rig_.ready());
  }

  // camsim, the daemon with `settings`, the pumps, the tone as the sound
  // card's audio (when there is one) and qbxoutputs.
  void start_chain(const std::string& settings, bool sound_card = true) {
    camsim_.emplace(test::start_camsim(rig_));
    test::write_file(test::work_dir() + "/quillerbandix.conf", settings);
    daemon_.emplace(std::vector<std::string>{test::bin_path("quillerbandix")});
    packetpump_.emplace(std::vector<std::string>{test::bin_path("packetpump"), "-i", "qbxcam0"});
    // The registration goes again until the daemon has its port.
    ASSERT_TRUE(test::wait_until(
        [&] {
          viewer_.register_viewer();
          return viewer_.wait_for_reply(500ms);
        },
        kEffectTimeout))
        << daemon_->errors();
    // framepump checks the stream's kind once the camera has said so.
    test::SharedMapping hud(kHudRecordName);
    ASSERT_TRUE(hud.holds<HudRecord>());
    ASSERT_TRUE(test::wait_until([&] { return load_relaxed(hud.as<HudRecord>().cam_status_44) == 1; },
                                 kEffectTimeout))
        << packetpump_->errors();
    framepump_.emplace(std::vector<std::string>{test::bin_path("framepump"), "-i", "qbxcam0"});
    if (sound_card) {
      std::vector<std::string> tone{"gst-launch-1.0", "-q"};
      std::istringstream words(kTone);
      for (std::string word; words >> word;) tone.push_back(word);
      tone_.emplace(tone);
    }
    outputs_.emplace(std::vector<std::string>{test::bin_path("qbxoutputs")});
  }

  void command(const std::string& json) const { viewer_.send(test::viewer_frame(json)); }

  // gst-launch-1.0 runs of qbxoutputs whose command line holds `part`.
  std::vector<pid_t> runs_with(const std::string& part) const {
    std::vector<pid_t> runs;
    for (const pid_t child : children_of(outputs_->pid())) {
      if (command_line(child).find(part) != std::string::npos) runs.push_back(child);
    }
    return runs;
  }

  std::string state() const {
    return "qbxoutputs:\n" + outputs_->errors() + "\ndaemon:\n" + daemon_->errors().substr(0, 4000);
  }

  test::CameraRig rig_;
  test::TestViewer viewer_;
  std::optional<Process> camsim_;
  std::optional<Process> daemon_;
  std::optional<Process> packetpump_;
  std::optional<Process> framepump_;
  std::optional<Process> tone_;
  std::optional<Process> outputs_;
};

class RtmpOutputTest : public QbxoutputsSystemTest {
 protected:
  void SetUp() override {
    QbxoutputsSystemTest::SetUp();
    if (IsSkipped()) return;
    if (!test::RtmpServer::available())
      GTEST_SKIP() << "nginx with its RTMP module is not installed (make deps)";
    ASSERT_TRUE(server_.start(kEffectTimeout)) << server_.log();
    ASSERT_NO_FATAL_FAILURE(start_chain(settings(), sound_card()));
    ASSERT_TRUE(test::wait_until([&] { return server_.publishing("first", 1280, 720); }, kFirstStreamTimeout))
        << state() << server_.log();
  }

  virtual std::string settings() const {
    return "rtmp_enabled=1\nrtmp_url=\"" + test::RtmpServer::url("first") + "\"\naudio_enabled=1\n";
  }
  virtual bool sound_card() const { return true; }

  test::RtmpServer server_{test::sandbox_dir() + "/rtmp-server"};
};

TEST_F(RtmpOutputTest, StreamsTheCameraWithAudioAndMovesToANewUrl) {
  expect_camera_stream_with_audio(probe(test::RtmpServer::url("first")), "RTMP");
  EXPECT_GT(loudness(test::RtmpServer::url("first")).value_or(-100), kToneLoudness) << "the card's sound";

  const Clock::time_point sent = Clock::now();
  command(updateparam("rtmp_url", test::RtmpServer::url("second")));
  ASSERT_TRUE(test::wait_until([&] { return server_.publishing("second", 1280, 720); }, kEffectTimeout))
      << state();
  EXPECT_LE(Clock::now() - sent, kUrlMove);
  EXPECT_FALSE(server_.publishing("first", 1280, 720));
  expect_camera_stream_with_audio(probe(test::RtmpServer::url("second")), "RTMP at the new URL");
}

// The daemon ends the pipelines by name (killall, SIGTERM) after a change.
TEST_F(RtmpOutputTest, StartsARunKilledByNameAgainWithinASecondOrSo) {
  const std::vector<pid_t> before = runs_with("rtmp2sink");
  ASSERT_EQ(before.size(), 1u) << state();
  const Clock::time_point killed = Clock::now();
  ASSERT_EQ(kill(before.front(), SIGTERM), 0);
  ASSERT_TRUE(test::wait_until(
      [&] {
        const std::vector<pid_t> runs = runs_with("rtmp2sink");
        return runs.size() == 1 && runs.front() != before.front();
      },
      kEffectTimeout))
      << state();
  EXPECT_LE(Clock::now() - killed, 2s);
  ASSERT_TRUE(test::wait_until([&] { return server_.publishing("first", 1280, 720); }, kEffectTimeout))
      << state();
  EXPECT_NE(outputs_->errors().find("rtmp: gst-launch-1.0 ended by signal 15"), std::string::npos) << state();
}

TEST_F(RtmpOutputTest, TriesAgainOnceASecondWhileTheServerIsAwayAndIsBackSoonAfterIt) {
  server_.stop();
  // The runs qbxoutputs starts without a server, seen as its children (a
  // failed run lasts a tenth of a second and more), with the moment each
  // started, until it has tried five times.
  const Clock::time_point start = Clock::now();
  const long ticks_before = cpu_ticks(outputs_->pid());
  std::map<pid_t, long> runs;
  EXPECT_TRUE(test::wait_until(
      [&] {
        for (const pid_t run : runs_with("rtmp2sink")) runs.emplace(run, start_ticks(run));
        return runs.size() >= 5;
      },
      kEffectTimeout))
      << "it keeps trying: " << runs.size() << " runs";
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double cpu_seconds =
      static_cast<double>(cpu_ticks(outputs_->pid()) - ticks_before) / ticks_per_second;
  std::vector<long> starts;
  for (const auto& [pid, ticks] : runs) starts.push_back(ticks);
  std::sort(starts.begin(), starts.end());
  for (std::size_t i = 1; i < starts.size(); ++i) {
    // The kernel stamps a start in ticks when the fork runs, which a busy
    // machine may hold back by some tens of milliseconds after qbxoutputs
    // took the time: 50 ms is that error.
    EXPECT_GE(static_cast<double>(starts[i] - starts[i - 1]) / ticks_per_second, 0.95)
        << "at most one start a second";
  }
  EXPECT_LT(cpu_seconds, 0.05 * seconds) << "qbxoutputs waits between its starts";

  ASSERT_TRUE(server_.start(kEffectTimeout)) << server_.log();
  const Clock::time_point back = Clock::now();
  ASSERT_TRUE(test::wait_until([&] { return server_.publishing("first", 1280, 720); }, kEffectTimeout))
      << state();
  EXPECT_LE(Clock::now() - back, kServerReturn);
}

// The muxers start only once each input has given data: audio switched on
// without a card (or without its capture) must not hold the video back.
struct AudioCase {
  const char* name;
  bool audio_enabled;
  bool sound_card;
};

void PrintTo(const AudioCase& row, std::ostream* out) {
  *out << row.name;
}

class AudioTest : public RtmpOutputTest, public ::testing::WithParamInterface<AudioCase> {
 protected:
  std::string settings() const override {
    return "rtmp_enabled=1\nrtmp_url=\"" + test::RtmpServer::url("first") +
           "\"\ntcp_enabled=1\ntcp_port=5555\n" + "audio_enabled=" + (GetParam().audio_enabled ? "1" : "0") +
           "\n";
  }
  bool sound_card() const override { return GetParam().sound_card; }
};

TEST_P(AudioTest, TheVideoFlowsWithAnAudioTrackJustWhenAudioIsOn) {
  ASSERT_TRUE(test::wait_until(
      [&] {
        return static_cast<bool>(test::tcp_connect({"127.0.0.1", 5555}, 1s));
      },
      kEffectTimeout));
  for (const std::string& url : {test::RtmpServer::url("first"), std::string("tcp://127.0.0.1:5555")}) {
    const Probed probed = probe(url);
    EXPECT_EQ(probed.video_codec, "h264") << url << ": " << probed.output;
    EXPECT_GT(probed.pictures, 0) << url;
    EXPECT_EQ(probed.audio_codec, GetParam().audio_enabled ? "aac" : "") << url;
    if (GetParam().audio_enabled) {
      EXPECT_GT(probed.audio_frames, 0) << url;
      EXPECT_LT(loudness(url).value_or(0), kSilenceLoudness) << url << ": silence while no card";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, AudioTest,
                         ::testing::Values(AudioCase{"OnWithoutCard", true, false},
                                           AudioCase{"OffWithCard", false, true}),
                         test::case_name<AudioCase>);

TEST_F(QbxoutputsSystemTest, MpegtsReachesTwoUdpClientsAndTwoTcpClientsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(
      start_chain("mpegts_enabled=1\nmpegts_clients=127.0.0.1:6001,127.0.0.1:6002\n"
                  "tcp_enabled=1\ntcp_port=5555\naudio_enabled=1\n"));
  ASSERT_TRUE(test::wait_until(
      [&] {
        return static_cast<bool>(test::tcp_connect({"127.0.0.1", 5555}, 1s));
      },
      kFirstStreamTimeout))
      << state();
  std::vector<Process> probes;
  for (const char* url :
       {"udp://127.0.0.1:6001", "udp://127.0.0.1:6002", "tcp://127.0.0.1:5555", "tcp://127.0.0.1:5555"}) {
    probes.push_back(start_probe(url));
  }
  for (Process& probe : probes) {
    expect_camera_stream_with_audio(result_of(probe), command_line(probe.pid()));
  }
  EXPECT_GT(loudness("tcp://127.0.0.1:5555").value_or(-100), kToneLoudness) << "the card's sound";
}

// The transcoder's viewers get pictures of the set size at the set rate;
// once it is switched off, the camera's own stream again.
TEST_F(QbxoutputsSystemTest, TranscoderGivesViewersTheSetSizeAndBitrateUntilSwitchedOff) {
  ASSERT_NO_FATAL_FAILURE(start_chain(std::string("video_transcode_enabled=1\n") + kVideoSettings));
  const std::string transcoded = test::sandbox_dir() + "/transcoded.h264";
  Process viewer({test::bin_path("qbxview"), "--video", transcoded});
  const auto size = [&] { return test::read_file(transcoded).value_or("").size(); };
  ASSERT_TRUE(test::wait_until([&] { return size() > 100'000; }, kFirstStreamTimeout)) << state();
  // Ten seconds of the stream, its bit rate taken over its own pictures (30
  // a second): a machine too busy to encode every picture in time lowers
  // the rate per second of the clock, not per second of video.
  const std::size_t size_before = size();
  const Clock::time_point start = Clock::now();
  test::wait_until([&] { return Clock::now() - start >= 10s; }, 20s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string stream = test::read_file(transcoded).value_or("");
  const std::string window = test::sandbox_dir() + "/window.h264";
  test::write_file(window, stream.substr(size_before));
  Process count({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_packets", "-of", "csv=p=0", window});
  ASSERT_EQ(count.wait_exit(kProbeTimeout), 0) << count.errors();
  const double pictures = std::atof(count.output().c_str());
  ASSERT_GT(pictures, 0);
  const double bits = static_cast<double>(stream.size() - size_before) * 8;
  EXPECT_NEAR(bits * 30 / pictures, 1'000'000, 250'000)
      << pictures << " pictures in " << seconds << " s, " << bits / seconds << " bit/s of the clock";
  Process probe_transcoded({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", transcoded});
  EXPECT_EQ(probe_transcoded.wait_exit(kProbeTimeout), 0) << probe_transcoded.errors();
  EXPECT_EQ(probe_transcoded.output(), "640,480\n");

  command(updateparam("video_transcode_enabled", "0"));
  ASSERT_TRUE(test::wait_until([&] { return runs_with("port=3000").empty(); }, kEffectTimeout)) << state();
  const std::string direct = test::sandbox_dir() + "/direct.h264";
  Process direct_viewer({test::bin_path("qbxview"), "--video", direct});
  ASSERT_TRUE(test::wait_until([&] { return test::read_file(direct).value_or("").size() > 600'000; },
                               kEffectTimeout));
  Process probe_direct({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height", "-of", "csv=p=0", direct});
  EXPECT_EQ(probe_direct.wait_exit(kProbeTimeout), 0) << probe_direct.errors();
  EXPECT_EQ(probe_direct.output(), "1280,720\n");
}

// A setting that cannot go into a pipeline safely: its output starts
// nothing (no element it would add, no shell command it holds runs), one
// line says why however often the daemon publishes it, and the other output
// runs on.
struct BadSetting {
  const char* name;
  std::string settings;  // both outputs on, with good settings
  std::string setting;
  std::string value;
  std::string marker;   // in the command line of this output's runs only
  std::string refusal;  // the start of the line that says why
  std::string other_url;
};

void PrintTo(const BadSetting& row, std::ostream* out) {
  *out << row.name;
}

class BadSettingTest : public QbxoutputsSystemTest, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(BadSettingTest, StartsNothingSaysWhyOnceAndLeavesTheOtherOutputRunning) {
  const BadSetting& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_chain(row.settings));
  ASSERT_TRUE(test::wait_until([&] { return !runs_with(row.marker).empty(); }, kFirstStreamTimeout))
      << state();
  const std::string injected = test::sandbox_dir() + "/injected";
  const std::string shell_ran = test::sandbox_dir() + "/shell-ran";
  command(updateparam(row.setting, row.value));

  const ConfigRecord* record = nullptr;
  ASSERT_TRUE(test::wait_until(
      [&] {
        record = attach_config_record();
        return record != nullptr && count(outputs_->errors(), row.refusal) > 0;
      },
      kEffectTimeout))
      << state();
  ASSERT_TRUE(test::wait_until([&] { return runs_with(row.marker).empty(); }, kEffectTimeout))
      << "the run of the good setting stops";
  // Three more passes of the daemon publish the setting again.
  for (int pass = 0; pass < 3; ++pass) {
    const std::int32_t heartbeat = load_relaxed(record->heartbeat_ms);
    ASSERT_TRUE(test::wait_until(
        [&] {
          EXPECT_TRUE(runs_with(row.marker).empty()) << "nothing starts for the bad setting";
          return load_relaxed(record->heartbeat_ms) != heartbeat;
        },
        kEffectTimeout));
  }
  EXPECT_EQ(count(outputs_->errors(), row.refusal), 1u) << outputs_->errors();
  EXPECT_EQ(count(outputs_->errors(), "not started"), 1u) << outputs_->errors();
  EXPECT_FALSE(exists(injected)) << "no element was added";
  EXPECT_FALSE(exists(shell_ran)) << "no shell ran";
  expect_camera_stream_with_audio(probe(row.other_url), "the other output");
}

// Spaces, "!", a property, quotes and a command: what would add a file sink
// and run the command, were the text let in. (The daemon itself keeps
// double quotes and control characters out of its settings.)
const std::string kHostileUrl =
    "rtmp://127.0.0.1/live/k ! filesink location=/run/qbx-sandbox/injected ! fakesink "
    "name='$(touch /run/qbx-sandbox/shell-ran)'";

INSTANTIATE_TEST_SUITE_P(
    , BadSettingTest,
    ::testing::Values(
        BadSetting{"RtmpUrl",
                   "rtmp_enabled=1\nrtmp_url=\"rtmp://127.0.0.1/live/first\"\n"
                   "tcp_enabled=1\ntcp_port=5555\naudio_enabled=1\n",
                   "rtmp_url", kHostileUrl, "rtmp2sink", "rtmp: not started: rtmp_url \"",
                   "tcp://127.0.0.1:5555"},
        BadSetting{"MpegtsClients",
                   "mpegts_enabled=1\nmpegts_clients=127.0.0.1:6009\ntcp_enabled=1\ntcp_port=5555\naudio_"
                   "enabled=1\n",
                   "mpegts_clients",
                   "127.0.0.1:6001 ! filesink location=/run/qbx-sandbox/injected ! fakesink name=$(touch "
                   "/run/qbx-sandbox/shell-ran)",
                   "multiudpsink", "udp-mpegts: not started: mpegts_clients \"", "tcp://127.0.0.1:5555"},
        BadSetting{"TcpPort",
                   "tcp_enabled=1\ntcp_port=5556\nmpegts_enabled=1\nmpegts_clients=127.0.0.1:6001\naudio_"
                   "enabled=1\n",
                   "tcp_port", "70000", "tcpserversink", "tcp-mpegts: not started: tcp_port \"70000\"",
                   "udp://127.0.0.1:6001"}),
    test::case_name<BadSetting>);

}  // namespace
}  // namespace qbx
