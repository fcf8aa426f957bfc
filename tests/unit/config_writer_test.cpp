#include "daemon/config/config_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "common/unique_fd.h"
#include "daemon/config/config_reader.h"
#include "daemon/state/build_settings.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

constexpr const char* kMaster = "/boot/quillerbandix.conf";
constexpr const char* kCopy = "/run/quillerbandix.conf";

std::string without_crs(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Names the first differing byte rather than printing two whole files.
void expect_file(const char* path, const std::string& expected) {
  const std::string text = test::read_file(path).value_or("(unreadable)");
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin());
  EXPECT_TRUE(text == expected) << path << ": " << text.size() << " bytes, " << expected.size()
                                << " expected, first difference at byte " << at;
}

std::size_t first_difference(const ConfigRecord& a, const ConfigRecord& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  return static_cast<std::size_t>(std::mismatch(x, x + sizeof a, y).first - x);
}

// The sandbox's /boot and /run are its own tmpfs, and mount and umount are
// recording stand-ins, so the writer runs on its real paths here.
class ConfigWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::sandbox_dir();
    test::reset_stub("mount");
    test::reset_stub("umount");
  }

  // What the reader makes of an empty file: the defaults.
  ConfigRecord default_record() {
    test::write_file(kScratch, "");
    HudRecord hud{};
    Records records(hud);
    read_config(records, kScratch);
    return records.config_record();
  }

  ConfigRecord read_back(const char* path) {
    HudRecord hud{};
    Records records(hud);
    EXPECT_EQ(read_config(records, path), 0) << path;
    return records.config_record();
  }

  void write(const ConfigRecord& config) {
    records_.config_record() = config;
    writer_.write_config();
  }

  static constexpr const char* kScratch = "/run/scratch.conf";
  HudRecord hud_{};
  Records records_{hud_};
  BootPartition boot_;
  ConfigWriter writer_{records_, boot_};
};

TEST_F(ConfigWriterTest, DefaultRecordGivesTheGoldenFile) {
  std::string golden =
      test::read_file(test::source_path("tests/fixtures/default-quillerbandix.conf")).value();
  // The golden file has the relay server address of the default build.
  const std::string built_host = std::string("server_host=\"") + kDefaultRelayHost + "\"";
  golden.replace(golden.find("server_host=\"192.0.2.10\""), std::strlen("server_host=\"192.0.2.10\""),
                 built_host);

  write(default_record());

  expect_file(kMaster, golden);
  expect_file(kCopy, without_crs(golden));
}

TEST_F(ConfigWriterTest, RemountsTheMasterFilesFolderAroundTheWrite) {
  write(default_record());
  const std::vector<test::StubCall> mounts = {{"mount", "-o", "rw,remount", "/boot"}, {"mount", "/boot"}};
  const std::vector<test::StubCall> umounts = {{"umount", "/boot"}};
  EXPECT_EQ(test::stub_calls("mount"), mounts);
  EXPECT_EQ(test::stub_calls("umount"), umounts);
}

TEST_F(ConfigWriterTest, ValueForms) {
  ConfigRecord config{};
  config.hdmi_enabled = true;
  config.video_bitrate = 2500000;
  config.rc_input_inverse_pan = -1;
  config.osd_border_width = 200;
  copy_text(config.ap_ssid, "My Net");
  copy_text(config.mpegts_clients, "\"10.0.0.2:5000\",10.0.0.3:5000");
  copy_text(config.js_axis_map, "pan,,tilt");
  const std::string text = config_file_text(config);
  for (const char* line : {"hdmi_enabled=1", "udp_enabled=0", "video_bitrate=2500000",
                           "rc_input_inverse_pan=-1", "osd_border_width=200", "ap_ssid=\"My Net\"",
                           "rtmp_url=\"\"", "mpegts_clients=\"10.0.0.2:5000\",10.0.0.3:5000",
                           "js_axis_map=pan,,tilt", "tcp_port=0", "ap_iface="}) {
    EXPECT_NE(text.find(std::string("\n") + line + "\r\n"), std::string::npos) << line;
  }
}

// Every key set away from its default, with texts as long as a line of the
// file can carry. The reader cuts a quoted value before it drops the quotes,
// so the quoted texts stay one character short of their fields.
ConfigRecord every_key_changed() {
  ConfigRecord c{};
  c.hdmi_enabled = c.udp_enabled = c.rtmp_enabled = c.mpegts_enabled = c.tcp_enabled = true;
  c.rtsp_enabled = c.record_enabled = c.video_transcode_enabled = c.disable_video_stream = true;
  c.video_hflip = c.video_vflip = c.audio_enabled = c.audio_autogain = c.rc_input_enabled = true;
  c.rc_input_exp = c.rc_input_abs = c.joystick_enabled = c.display_enabled = c.osd_enabled = true;
  c.hud_enabled = c.internal_camera_enabled = c.internal_camera_fullscreen = true;
  c.focus_assistant_enabled = c.server_enabled = true;
  c.video_bitrate = 2500000;
  c.video_width = 1920;
  c.video_height = 1080;
  c.audio_bitrate = 128000;
  c.audio_volume = 80;
  c.rc_input_speed_pan = 55;
  c.rc_input_speed_tilt = -45;
  c.rc_input_inverse_pan = 1;
  c.rc_input_inverse_tilt = -2147483647 - 1;
  c.js_speed_pan = 2147483647;
  c.js_speed_tilt = 12;
  c.osd_border_width = 200;
  c.osd_border_height = 255;
  c.osd_top_offset = 1;
  c.osd_bottom_offset = 7;
  c.tcp_port = 8554;
  c.ap_mode = 5;
  c.ap_channel = 36;
  c.server_port = 9000;
  copy_text(c.rc_input_mode, "ppm");
  copy_text(c.rc2_input_mode, "ppm");
  copy_text(c.rc_input_map, "tilt,,pan,bogus,zoom,,,,,,,,,,,,,,,,,,,,,,,,,,,onboard-rec");
  copy_text(c.js_axis_map, "pan,tilt,dzoom");
  copy_text(c.js_buttons_map, "focus-in,focus-out,,rec");
  copy_text(c.rtmp_url, "rtmp://203.0.113.5/live/" + std::string(150, 'k'));
  copy_text(c.mpegts_clients, "192.168.1.10:5000,192.168.1.11:5000");
  copy_text(c.udp_clients, "\"192.168.1.10:3000\"");
  copy_text(c.ap_iface, "wlan0");
  copy_text(c.ap_ssid, "box net");
  copy_text(c.ap_psk, "pass=word#1");
  copy_text(c.ap_country, "CN");
  copy_text(c.wifi_iface, "wifi0");
  copy_text(c.wifi_ssid, "home");
  copy_text(c.wifi_psk, std::string(180, 'p'));
  copy_text(c.camera_iface, "wifi0");
  copy_text(c.camera_ssid, "OSMO_123456");
  copy_text(c.camera_psk, "12341234");
  // Texts that fill their fields, quoted in the file.
  copy_text(c.server_host, "203.113.200.100");
  copy_text(c.server_user, "user-15-chars!!");
  copy_text(c.server_pass, "nineteen-characters");
  copy_text(c.server_devid, "device-0001-0002-03");
  return c;
}

TEST_F(ConfigWriterTest, WhatIsWrittenReadsBackAsTheSameRecord) {
  const struct {
    const char* label;
    ConfigRecord config;
  } cases[] = {{"defaults", default_record()}, {"every key changed", every_key_changed()}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    write(row.config);
    for (const char* path : {kMaster, kCopy}) {
      const std::size_t at = first_difference(read_back(path), row.config);
      EXPECT_EQ(at, sizeof(ConfigRecord)) << path << ": first wrong byte at offset " << at;
    }
  }
}

// The file does not escape anything: what it cannot carry is lost, but
// never turns into another entry.
TEST_F(ConfigWriterTest, TextsTheFileCannotCarry) {
  ConfigRecord config = default_record();
  copy_text(config.wifi_ssid, "say \"hi\"");
  copy_text(config.ap_ssid, "net\r\nserver_host=198.51.100.9\nx");
  copy_text(config.udp_clients, "10.0.0.2:3000\r\n");
  copy_text(config.camera_psk, "pass ;word");
  write(config);
  const ConfigRecord read = read_back(kMaster);
  EXPECT_STREQ(read.wifi_ssid, "say hi");
  EXPECT_STREQ(read.camera_psk, "pass") << "white space and ';' start a comment, even between quotes";
  EXPECT_STREQ(read.ap_ssid, "netserver_host=198.51.100.9x");
  EXPECT_STREQ(read.udp_clients, "10.0.0.2:3000");
  EXPECT_STREQ(read.server_host, kDefaultRelayHost);
}

// For every text key, the longest text that value_reads_back lets through
// is written and read back whole from both files, and one character more is
// refused wherever the field could hold it.
TEST_F(ConfigWriterTest, TheLongestTextThatIsLetThroughReadsBackWhole) {
  const std::string pattern = "a;b#c=d:e[f]";
  const auto text_of_length = [&](std::size_t length) {
    std::string text;
    while (text.size() < length) text += pattern;
    return text.substr(0, length);
  };
  for (const ConfigKey& key : config_keys()) {
    if (key.rule == ConfigRule::Bool || key.rule == ConfigRule::I32 || key.rule == ConfigRule::U8) continue;
    SCOPED_TRACE(key.name);
    std::size_t length = key.size - 1;
    while (length > 0 && !value_reads_back(key, text_of_length(length))) --length;
    ASSERT_GT(length, 0u);
    ConfigRecord config = default_record();
    char* field = reinterpret_cast<char*>(&config) + key.offset;
    const std::string text = text_of_length(length);
    std::memcpy(field, text.c_str(), text.size() + 1);
    write(config);
    for (const char* path : {kMaster, kCopy}) {
      const ConfigRecord read = read_back(path);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&read) + key.offset), text) << path;
      EXPECT_STREQ(read.server_host, config.server_host) << path << ": the entry after it";
    }
    if (length < key.size - 1) {
      EXPECT_FALSE(value_reads_back(key, text_of_length(length + 1)));
    }
  }
}

TEST(ValueReadsBack, ControlCharactersCommentsWhiteSpaceAroundAnUnquotedTextAndQuotesInAQuotedOneAreRefused) {
  const ConfigKey& ssid = *find_config_key("wifi_ssid");
  const ConfigKey& clients = *find_config_key("udp_clients");
  const struct {
    const ConfigKey& key;
    const char* text;
    bool reads_back;
  } cases[] = {
      {ssid, "home net", true},
      {ssid, "a;b", true},
      {ssid, ";b", true},
      {ssid, "a ;b", false},
      {ssid, "a\t;b", false},
      {ssid, "a\r", false},
      {ssid, "a\nb", false},
      {clients, "x:1\r\n", false},
      {clients, "\"10.0.0.2:3000\"", true},
      {ssid, "", true},
      // The reader takes the white space around an unquoted value for no
      // part of it; a quoted value keeps it.
      {clients, " 10.0.0.2:3000", false},
      {clients, "10.0.0.2:3000 ", false},
      {clients, "10.0.0.2:3000\v", false},
      {clients, "10.0.0.2:3000, 10.0.0.3:3000", true},
      {ssid, " home net ", true},
      // A quoted value holds no quote of its own: it would be gone after a
      // restart. An unquoted one keeps its quotes.
      {ssid, "say \"hi\"", false},
      {ssid, "\"", false},
      {*find_config_key("wifi_psk"), "pass\"word", false},
      // The reader drops control characters, wherever they stand.
      {ssid, "home\tnet", false},
      {clients, "10.0.0.2:3000\x01", false},
      {ssid, "home\x7Fnet", false},
      {ssid, "caf\xC3\xA9 \xFF", true},
  };
  for (const auto& c : cases) EXPECT_EQ(value_reads_back(c.key, c.text), c.reads_back) << c.text;
}

TEST_F(ConfigWriterTest, MasterThatCannotBeOpenedLeavesEverythingElseAlone) {
  HudRecord hud{};
  Records records(hud);
  records.config_record() = default_record();
  ConfigWriter writer(records, boot_, {"/boot/no-such-folder/quillerbandix.conf", kCopy});
  std::filesystem::remove(kCopy);
  testing::internal::CaptureStderr();
  const ConfigWriteResult result = writer.write_config();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot write /boot/no-such-folder/quillerbandix.conf: No such file or directory\n");
  EXPECT_EQ(result.failure, ConfigWriteResult::Failure::Master);
  const std::vector<test::StubCall> mounts = {{"mount", "-o", "rw,remount", "/boot"}, {"mount", "/boot"}};
  EXPECT_EQ(test::stub_calls("mount"), mounts) << "/boot is mounted afresh after a failure too";
  EXPECT_EQ(test::stub_calls("umount").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(kCopy));
}

// The stand-in logs each call when it runs, so overlapping runs would show
// as two remounts in a row.
TEST_F(ConfigWriterTest, RunsFromSeveralThreadsDoNotOverlap) {
  records_.config_record() = every_key_changed();
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([this] {
      for (int run = 0; run < 3; ++run) writer_.write_config();
    });
  }
  for (std::thread& caller : callers) caller.join();

  const std::vector<test::StubCall> calls = test::stub_calls("mount");
  ASSERT_EQ(calls.size(), 24u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].size(), i % 2 == 0 ? 4u : 2u) << "mount call " << i;
  }
  expect_file(kMaster, config_file_text(every_key_changed()));
}

// Runs the writer in a child whose files may not grow past 2048 bytes, less
// than a whole configuration file: its write stops half way, as on a full
// disk. With `killed_in_the_write` the kernel ends the child right there
// (SIGXFSZ), as a power cut would; otherwise the write fails (EFBIG) and the
// child goes on. Gives the child's wait status.
int write_with_file_size_limit(ConfigWriter& writer, bool killed_in_the_write) {
  const pid_t child = fork();
  if (child == 0) {
    if (!killed_in_the_write) signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2048, 2048};
    setrlimit(RLIMIT_FSIZE, &limit);
    writer.write_config();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

std::vector<std::string> files_in(const char* folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().string());
  return names;
}

TEST_F(ConfigWriterTest, WriteThatFailsHalfWayLeavesTheOldFilesWhole) {
  const ConfigRecord old_config = default_record();
  write(old_config);
  const std::string old_text = config_file_text(old_config);

  records_.config_record() = every_key_changed();
  const int status = write_with_file_size_limit(writer_, false);
  ASSERT_TRUE(WIFEXITED(status)) << status;

  expect_file(kMaster, old_text);
  expect_file(kCopy, without_crs(old_text));
  EXPECT_EQ(files_in("/boot"), std::vector<std::string>{kMaster}) << "nothing left beside it";
  EXPECT_EQ(test::stub_calls("umount").size(), 2u) << "/boot is mounted afresh after a failed write too";
}

TEST_F(ConfigWriterTest, WriterKilledInTheWriteLeavesTheOldFileAndTheNextRunWritesTheNew) {
  const ConfigRecord old_config = default_record();
  write(old_config);

  records_.config_record() = every_key_changed();
  const int status = write_with_file_size_limit(writer_, true);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not killed in a write: " << status;
  expect_file(kMaster, config_file_text(old_config));

  writer_.write_config();
  expect_file(kMaster, config_file_text(every_key_changed()));
  expect_file(kCopy, without_crs(config_file_text(every_key_changed())));
}

// A small tmpfs over a folder of the sandbox, in the test's own mount
// namespace, that a case can make read-only or fill to the last byte.
class ScratchTmpfs {
 public:
  explicit ScratchTmpfs(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=16k") == 0;
    EXPECT_TRUE(mounted_) << folder_ << ": " << std::strerror(errno);
  }
  ScratchTmpfs(const ScratchTmpfs&) = delete;
  ScratchTmpfs& operator=(const ScratchTmpfs&) = delete;
  ~ScratchTmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  const std::string& folder() const { return folder_; }
  std::string path(const char* name) const { return folder_ + "/" + name; }

  void make_read_only() const {
    EXPECT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << folder_ << ": " << std::strerror(errno);
  }

  void fill() const {
    const UniqueFd filler(::open(path("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const std::string block(4096, 'x');
    while (::write(filler.get(), block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC) << folder_;
  }

 private:
  const std::string folder_;
  bool mounted_ = false;
};

// The record keeps the change and the file that failed keeps its old text,
// whole; /boot is mounted afresh all the same, and one line says which file
// failed and why.
TEST_F(ConfigWriterTest, AFileThatCannotBeWrittenKeepsItsOldTextAndSaysWhy) {
  using Failure = ConfigWriteResult::Failure;
  enum class Spoil { ReadOnly, Full };
  const struct {
    const char* label;
    Failure failing;
    Spoil spoil;
    const char* cause;
  } cases[] = {
      {"read-only boot partition", Failure::Master, Spoil::ReadOnly, "Read-only file system"},
      {"full boot partition", Failure::Master, Spoil::Full, "No space left on device"},
      {"read-only /run", Failure::Copy, Spoil::ReadOnly, "Read-only file system"},
      {"full /run", Failure::Copy, Spoil::Full, "No space left on device"},
  };
  const std::string old_text = config_file_text(default_record());
  const std::string new_text = config_file_text(every_key_changed());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ScratchTmpfs boot(test::sandbox_dir() + "/boot-partition");
    const ScratchTmpfs run(test::sandbox_dir() + "/run-folder");
    const std::string master = boot.path("quillerbandix.conf");
    const std::string copy = run.path("quillerbandix.conf");
    HudRecord hud{};
    Records records(hud);
    BootPartition partition(boot.folder().c_str());
    ConfigWriter writer(records, partition, {master.c_str(), copy.c_str()});
    records.config_record() = default_record();
    ASSERT_TRUE(writer.write_config().written());

    const ScratchTmpfs& spoilt = c.failing == Failure::Master ? boot : run;
    if (c.spoil == Spoil::ReadOnly) spoilt.make_read_only();
    if (c.spoil == Spoil::Full) spoilt.fill();
    records.config_record() = every_key_changed();
    test::clear_stub_calls("mount");
    test::clear_stub_calls("umount");
    testing::internal::CaptureStderr();
    const ConfigWriteResult result = writer.write_config();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result.failure, c.failing);
    const std::string& failed_file = c.failing == Failure::Master ? master : copy;
    EXPECT_EQ(log, "cannot write " + failed_file + ": " + c.cause + "\n");
    expect_file(master.c_str(), c.failing == Failure::Master ? old_text : new_text);
    expect_file(copy.c_str(), without_crs(old_text));
    EXPECT_FALSE(std::filesystem::exists(failed_file + ".new")) << "nothing left beside it";
    EXPECT_EQ(first_difference(records.config_copy(), every_key_changed()), sizeof(ConfigRecord));
    EXPECT_EQ(test::stub_calls("umount").size(), 1u);
    EXPECT_EQ(test::stub_calls("mount").size(), 2u);
  }
}

}  // namespace
}  // namespace qbx
