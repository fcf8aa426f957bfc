// audiocap, the box's audio capture, as built: its test tone through the real
// daemon to a viewer, and on its own against a /config_mem and an audio port
// 127.0.0.1:4001 that the test holds, where each datagram can be seen whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_records.h"
#include "common/unique_fd.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Process;
using test::SharedMapping;
using test::TestViewer;

// GStreamer may scan its plugins before the first capture of a machine.
constexpr auto kFirstAudio = 30s;
constexpr auto kEffect = 10s;
// Two polls of the record and more.
constexpr auto kQuietSpell = 2500ms;
constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
constexpr int kSamplesPerFrame = 1024;
constexpr std::size_t kLargestDatagram = 30000;
const test::Endpoint kAudioPort{"127.0.0.1", 4001};

// One ADTS frame's header.
struct AdtsFrame {
  int sample_rate = 0;
  int channels = 0;
  std::size_t length = 0;
  int samples = 0;
};

constexpr int kAdtsSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// The frames that `bytes` is made of; nothing unless it is whole frames.
std::optional<std::vector<AdtsFrame>> adts_frames(std::string_view bytes) {
  std::vector<AdtsFrame> frames;
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes.size() - at < 7) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    if (byte(0) != 0xFF || (byte(1) & 0xF6) != 0xF0) return std::nullopt;
    const std::size_t rate_index = (byte(2) >> 2) & 0x0F;
    AdtsFrame frame;
    frame.sample_rate = rate_index < std::size(kAdtsSampleRates) ? kAdtsSampleRates[rate_index] : 0;
    frame.channels = ((byte(2) & 0x01) << 2) | (byte(3) >> 6);
    frame.length = static_cast<std::size_t>(((byte(3) & 0x03) << 11) | (byte(4) << 3) | (byte(5) >> 5));
    frame.samples = kSamplesPerFrame * ((byte(6) & 0x03) + 1);
    if (frame.length < 7 || frame.length > bytes.size() - at) return std::nullopt;
    frames.push_back(frame);
    at += frame.length;
  }
  return frames;
}

// The daemon's "/config_mem" made by the test, for audiocap without the
// daemon: the test sets audio_enabled and audio_bitrate itself.
class ConfigRecordOfTheTest {
 public:
  explicit ConfigRecordOfTheTest(bool audio_enabled, std::int32_t audio_bitrate = 0) {
    const UniqueFd fd(shm_open(kConfigRecordName, O_RDWR | O_CREAT, 0600));
    EXPECT_TRUE(fd && ftruncate(fd.get(), kConfigRecordSize) == 0) << "make " << kConfigRecordName;
    mapping_.emplace(kConfigRecordName);
    set_audio(audio_enabled, audio_bitrate);
  }

  void set_audio(bool enabled, std::int32_t bitrate = 0) {
    ConfigRecord& record = mapping_->as<ConfigRecord>();
    std::atomic_ref<std::int32_t>(record.audio_bitrate).store(bitrate);
    std::atomic_ref<bool>(record.audio_enabled).store(enabled);
  }

 private:
  std::optional<SharedMapping> mapping_;
};

// The daemon's audio input, held by the test.
class AudioPort {
 public:
  AudioPort() : socket_(test::udp_socket(kAudioPort)) { EXPECT_TRUE(socket_) << "bind 127.0.0.1:4001"; }

  std::optional<std::string> next(std::chrono::milliseconds timeout) const {
    return test::receive(socket_.get(), timeout);
  }

  // The next `count` datagrams, or as many as came within `timeout`.
  std::vector<std::string> take(std::size_t count, std::chrono::milliseconds timeout) const {
    std::vector<std::string> datagrams;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (datagrams.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      auto datagram = next(left);
      if (!datagram) break;
      datagrams.push_back(std::move(*datagram));
    }
    return datagrams;
  }

  // Whether a spell of `spell` without a datagram comes within `timeout`;
  // what is still on its way is read and dropped meanwhile.
  bool falls_quiet(std::chrono::milliseconds spell, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() + spell <= deadline) {
      if (!next(spell)) return true;
    }
    return false;
  }

 private:
  UniqueFd socket_;
};

// The bitrate of a run of datagrams, from their bytes and the samples they
// hold: a measure that the machine's load cannot bend.
double bitrate_of(const std::vector<std::string>& datagrams) {
  double bits = 0;
  double samples = 0;
  for (const std::string& datagram : datagrams) {
    bits += 8.0 * static_cast<double>(datagram.size());
    for (const AdtsFrame& frame : adts_frames(datagram).value_or(std::vector<AdtsFrame>{}))
      samples += frame.samples;
  }
  return samples > 0 ? bits * kSampleRate / samples : 0;
}

Process start_audiocap(std::vector<std::string> options = {"--test-tone"}) {
  options.insert(options.begin(), test::bin_path("audiocap"));
  return Process(options);
}

// User and system time a process has taken, in clock ticks.
long cpu_ticks(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string field;
  long ticks = 0;
  // Fields 3 to 15; utime and stime are the last two.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stol(field);
  }
  return ticks;
}

// Every process of the sandbox but its init and this test.
std::vector<std::string> other_processes() {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (name == "1" || name == std::to_string(getpid())) continue;
    found.push_back(name + " " + test::read_file(entry.path() / "comm").value_or("?"));
  }
  return found;
}

std::vector<std::string> shared_memory_objects() {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm"))
    found.push_back(entry.path().filename());
  return found;
}

// Rows of a table of cases carry a `name`, which names their tests.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

long line_count(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

bool ffprobe_available() {
  Process probe({"ffprobe", "-version"});
  return probe.wait_exit(kEffect) == 0;
}

// ---------------------------------------------------------------------------
// Through the daemon to a viewer

// The payloads of the viewer's audio frames, joined up, once they hold at
// least `frames` whole ADTS frames. The viewer registers again every second
// meanwhile, as a real viewer does.
std::string viewer_audio(const TestViewer& viewer, std::size_t frames, std::chrono::milliseconds timeout) {
  std::string audio;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto next_registration = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline &&
         adts_frames(audio).value_or(std::vector<AdtsFrame>{}).size() < frames) {
    if (std::chrono::steady_clock::now() >= next_registration) {
      viewer.register_viewer();
      next_registration += 1s;
    }
    const auto frame = viewer.next_frame(200ms);
    if (frame && frame->channel == 2) audio += frame->payload;
  }
  return audio;
}

TEST(AudiocapSystemTest, TheTestToneReachesAViewerAsAacThatDecodes) {
  if (!ffprobe_available()) GTEST_SKIP() << "ffprobe is not installed";
  test::write_file(test::work_dir() + "/quillerbandix.conf",
                   "audio_enabled=1\naudio_bitrate=96000\nrtmp_enabled=0\nmpegts_enabled=0\ntcp_enabled=0\n");
  Process daemon({test::bin_path("quillerbandix")});
  ASSERT_TRUE(daemon.wait_for_errors("Init P2P client\n", kEffect)) << daemon.errors();
  TestViewer viewer;
  viewer.register_viewer();
  ASSERT_TRUE(viewer.wait_for_reply(kEffect));
  Process audiocap = start_audiocap();

  // About two seconds of sound.
  constexpr std::size_t kFrames = 100;
  const std::string audio = viewer_audio(viewer, kFrames, kFirstAudio);
  const auto frames = adts_frames(audio);
  ASSERT_TRUE(frames) << "the viewer's audio is not whole ADTS frames (" << audio.size() << " bytes)";
  ASSERT_GE(frames->size(), kFrames) << audiocap.errors();

  const std::string file = test::sandbox_dir() + "/viewer-audio.aac";
  test::write_file(file, audio);
  Process probe({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                 "stream=codec_name,sample_rate,channels,nb_read_frames", "-of", "csv=p=0", file});
  ASSERT_EQ(probe.wait_exit(kEffect), 0) << probe.errors();
  EXPECT_EQ(probe.errors(), "");
  EXPECT_EQ(probe.output(), "aac,48000,2," + std::to_string(frames->size()) + "\n");
}

// ---------------------------------------------------------------------------
// On its own

TEST(AudiocapSystemTest, SendsWholeAdtsFramesOnlyWhileAudioIsEnabled) {
  const AudioPort port;
  // Started before the daemon would have made the record.
  Process audiocap = start_audiocap();
  ConfigRecordOfTheTest record(/*audio_enabled=*/false);
  EXPECT_FALSE(port.next(kQuietSpell)) << "audio while audio_enabled is 0";

  record.set_audio(true);
  const std::vector<std::string> datagrams = port.take(50, kFirstAudio);
  ASSERT_EQ(datagrams.size(), 50u) << audiocap.errors();
  for (const std::string& datagram : datagrams) {
    EXPECT_LE(datagram.size(), kLargestDatagram);
    const auto frames = adts_frames(datagram);
    ASSERT_TRUE(frames && !frames->empty()) << "not whole ADTS frames: " << datagram.size() << " bytes";
    for (const AdtsFrame& frame : *frames) {
      EXPECT_EQ(frame.sample_rate, kSampleRate);
      EXPECT_EQ(frame.channels, kChannels);
    }
  }

  record.set_audio(false);
  EXPECT_TRUE(port.falls_quiet(kQuietSpell, kEffect)) << "audio goes on with audio_enabled 0";
  // It waits for audio to come on again, as it did at the start.
  record.set_audio(true);
  EXPECT_TRUE(port.next(kEffect)) << audiocap.errors();
  EXPECT_TRUE(audiocap.running());
}

struct BitrateCase {
  const char* name;
  std::int32_t configured;
  double expected;
};

void PrintTo(const BitrateCase& row, std::ostream* out) {
  *out << row.name;
}

class AudiocapBitrateTest : public testing::TestWithParam<BitrateCase> {};

TEST_P(AudiocapBitrateTest, IsTheConfiguredOneOrTheDefault) {
  const BitrateCase& row = GetParam();
  const AudioPort port;
  ConfigRecordOfTheTest record(/*audio_enabled=*/true, row.configured);
  Process audiocap = start_audiocap();
  // The encoder's first frames, before its rate control settles, are left
  // out; then about two seconds.
  ASSERT_EQ(port.take(20, kFirstAudio).size(), 20u) << audiocap.errors();
  const std::vector<std::string> datagrams = port.take(100, kEffect);
  ASSERT_EQ(datagrams.size(), 100u);
  const double bitrate = bitrate_of(datagrams);
  EXPECT_GT(bitrate, row.expected * 0.75) << audiocap.errors();
  EXPECT_LT(bitrate, row.expected * 1.25) << audiocap.errors();
}

INSTANTIATE_TEST_SUITE_P(Bitrates, AudiocapBitrateTest,
                         testing::Values(BitrateCase{"unset", 0, 128000}, BitrateCase{"low", 32000, 32000},
                                         BitrateCase{"high", 192000, 192000},
                                         BitrateCase{"below_the_range", 4000, 128000},
                                         BitrateCase{"beyond_the_range", 500000, 128000}),
                         case_name<BitrateCase>);

struct DeviceCase {
  const char* name;
  std::vector<std::string> options;
  const char* device;
};

void PrintTo(const DeviceCase& row, std::ostream* out) {
  *out << row.name;
}

class AudiocapWithoutCardTest : public testing::TestWithParam<DeviceCase> {};

// The sandbox has no sound card: audiocap says so once and then waits, idle,
// trying the card again every few seconds.
TEST_P(AudiocapWithoutCardTest, SaysSoOnceAndWaitsIdle) {
  const DeviceCase& row = GetParam();
  const AudioPort port;
  ConfigRecordOfTheTest record(/*audio_enabled=*/true);
  Process audiocap = start_audiocap(row.options);
  const std::string line = std::string("cannot capture from ") + row.device + " (";
  ASSERT_TRUE(audiocap.wait_for_errors(line, kFirstAudio)) << audiocap.errors();

  // Over two tries of the card and more.
  constexpr auto kWatched = 11s;
  const long ticks_before = cpu_ticks(audiocap.pid());
  EXPECT_FALSE(port.next(kWatched)) << "audio without a sound card";
  const long ticks = cpu_ticks(audiocap.pid()) - ticks_before;
  const long ticks_watched = sysconf(_SC_CLK_TCK) * std::chrono::seconds(kWatched).count();
  EXPECT_LE(ticks, ticks_watched / 20) << "more than 5 % of a CPU while waiting for a card";
  EXPECT_TRUE(audiocap.running());
  EXPECT_EQ(line_count(audiocap.errors()), 1) << audiocap.errors();
  EXPECT_EQ(audiocap.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, AudiocapWithoutCardTest,
                         testing::Values(DeviceCase{"default_device", {}, "default"},
                                         DeviceCase{"named_device", {"--device", "hw:7"}, "hw:7"}),
                         case_name<DeviceCase>);

struct EndCase {
  const char* name;
  int exit_code;
};

void PrintTo(const EndCase& row, std::ostream* out) {
  *out << row.name;
}

class AudiocapEndTest : public testing::TestWithParam<EndCase> {};

// Ends audiocap while it captures: as the daemon does after a bitrate change
// (scripts/sound-route restart, with the real killall), or with a signal.
TEST_P(AudiocapEndTest, EndsWhileCapturingAndLeavesNothingBehind) {
  const EndCase& row = GetParam();
  const AudioPort port;
  ConfigRecordOfTheTest record(/*audio_enabled=*/true);
  Process audiocap = start_audiocap();
  ASSERT_TRUE(port.next(kFirstAudio)) << audiocap.errors();

  if (row.name == std::string_view("sound_route_restart")) {
    const std::string script =
        (fs::path(test::bin_path("linkprobe")).parent_path().parent_path() / "scripts/sound-route").string();
    Process restart({"env", "PATH=/usr/bin:/bin", script, "restart"});
    EXPECT_EQ(restart.wait_exit(kEffect), 0) << restart.errors();
  } else {
    audiocap.signal(row.name == std::string_view("sigkill") ? SIGKILL : SIGINT);
  }
  EXPECT_EQ(audiocap.wait_exit(kEffect), row.exit_code) << audiocap.errors();
  EXPECT_TRUE(port.falls_quiet(kQuietSpell, kEffect));
  EXPECT_EQ(other_processes(), std::vector<std::string>{});
  EXPECT_EQ(shared_memory_objects(), std::vector<std::string>{"config_mem"});
}

INSTANTIATE_TEST_SUITE_P(Ends, AudiocapEndTest,
                         testing::Values(EndCase{"sound_route_restart", 0}, EndCase{"sigint", 0},
                                         EndCase{"sigkill", 128 + SIGKILL}),
                         case_name<EndCase>);

}  // namespace
}  // namespace qbx
