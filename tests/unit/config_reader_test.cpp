#include "daemon/config/config_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/text.h"
#include "daemon/config/config_keys.h"
#include "daemon/state/build_settings.h"

namespace qbx {
namespace {

constexpr std::string_view kNoRcFunctions = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,";

using Check = void (*)(const ConfigRecord&);

struct FileCase {
  const char* label;
  std::string file;
  Check check;
};

class ConfigReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qbx-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int read(const std::string& content) {
    const std::string path = dir_ + "/quillerbandix.conf";
    std::ofstream(path, std::ios::binary) << content;
    return read_config(records_, path.c_str());
  }

  void check_each(const FileCase* begin, const FileCase* end) {
    for (const FileCase* row = begin; row != end; ++row) {
      SCOPED_TRACE(row->label);
      read(row->file);
      row->check(config());
    }
  }

  ConfigRecord& config() { return records_.config_record(); }

  std::string dir_;
  HudRecord hud_{};
  Records records_{hud_};
};

template <std::size_t N>
std::string text(const char (&field)[N]) {
  return std::string(text_of(field));
}

std::size_t first_difference(const ConfigRecord& a, const ConfigRecord& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  const auto found = std::mismatch(x, x + sizeof a, y);
  return found.first == x + sizeof a ? sizeof a : static_cast<std::size_t>(found.first - x);
}

void expect_defaults(const ConfigRecord& c) {
  EXPECT_EQ(c.video_width, 1280);
  EXPECT_EQ(c.video_height, 720);
  EXPECT_EQ(c.video_bitrate, 1000000);
  EXPECT_EQ(text(c.server_host), kDefaultRelayHost);
  EXPECT_EQ(c.server_port, 4242);
  EXPECT_EQ(text(c.rc_input_map), kNoRcFunctions);
  EXPECT_EQ(text(c.rc_input_mode), "pwm");
  EXPECT_EQ(text(c.rc2_input_mode), "sbus");
}

TEST_F(ConfigReaderTest, ValuesAreStoredByTheirKeysRule) {
  const FileCase cases[] = {
      {"bool 5", "udp_enabled=5", [](const ConfigRecord& c) { EXPECT_TRUE(c.udp_enabled); }},
      {"bool yes", "udp_enabled=1\nudp_enabled=yes",
       [](const ConfigRecord& c) { EXPECT_FALSE(c.udp_enabled); }},
      {"bool negative", "rtsp_enabled=-3", [](const ConfigRecord& c) { EXPECT_TRUE(c.rtsp_enabled); }},
      {"i32 sign and trailing text", "video_bitrate=+2500000bps",
       [](const ConfigRecord& c) { EXPECT_EQ(c.video_bitrate, 2500000); }},
      {"i32 negative", "rc_input_inverse_pan=-1",
       [](const ConfigRecord& c) { EXPECT_EQ(c.rc_input_inverse_pan, -1); }},
      {"i32 without digits", "tcp_port=port", [](const ConfigRecord& c) { EXPECT_EQ(c.tcp_port, 0); }},
      {"i32 is never hexadecimal", "tcp_port=0x1F", [](const ConfigRecord& c) { EXPECT_EQ(c.tcp_port, 0); }},
      {"i32 last entry wins", "ap_channel=6\nap_channel=11",
       [](const ConfigRecord& c) { EXPECT_EQ(c.ap_channel, 11); }},
      {"u8 300", "osd_border_width=300", [](const ConfigRecord& c) { EXPECT_EQ(c.osd_border_width, 44); }},
      {"u8 negative", "osd_top_offset=-1", [](const ConfigRecord& c) { EXPECT_EQ(c.osd_top_offset, 255); }},
      {"text cut to its field", "ap_iface=wlan0-with-a-long-name",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.ap_iface), "wlan0-wit"); }},
      {"RC mode cut to its field", "rc2_input_mode=sbus-inverted",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.rc2_input_mode), "sbus-"); }},
      {"quoted ap_ssid", "ap_ssid=\"My Net\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.ap_ssid), "My Net"); }},
      {"every quote removed", "wifi_psk=a\"b\"\"c\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.wifi_psk), "abc"); }},
      {"mpegts_clients keeps quotes", "mpegts_clients=\"10.0.0.2:1234\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.mpegts_clients), "\"10.0.0.2:1234\""); }},
      {"quotes removed before the cut", "server_user=\"abcdefghijklmnopq\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.server_user), "abcdefghijklmno"); }},
      {"a quoted server_host of 15 characters", "server_host=\"198.251.100.254\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.server_host), "198.251.100.254"); }},
      {"server_host holds 15 characters", "server_host=198.51.100.254.extra",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.server_host), "198.51.100.254."); }},
      {"quoted server_host", "server_host=\"203.0.113.200\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.server_host), "203.0.113.200"); }},
      // No viewer can set a control character, nor take one back from the
      // configuration report.
      {"control characters dropped", "ap_ssid=my\x01net\x7F",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.ap_ssid), "mynet"); }},
      {"a tab inside a quoted password dropped", "wifi_psk=\"pa\tss\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.wifi_psk), "pass"); }},
      {"control characters dropped before the cut",
       "server_user=\"\x1B\x02"
       "abcdefghijklmnopq\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.server_user), "abcdefghijklmno"); }},
      {"a control character dropped from a map", "rc_input_map=pan,\x1Btilt",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.rc_input_map), "pan,tilt"); }},
  };
  check_each(std::begin(cases), std::end(cases));
}

// The file format is the reader library's; these pin down what it does with
// the lines this box meets.
TEST_F(ConfigReaderTest, FileFormat) {
  const std::string long_value(250, 'x');
  const FileCase cases[] = {
      {"comment lines", "; video_width=640\n# video_height=480\n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(c.video_width, 1280);
         EXPECT_EQ(c.video_height, 720);
       }},
      {"comment after white space", "ap_ssid=home ; the house",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.ap_ssid), "home"); }},
      {"';' without white space is kept", "ap_ssid=home;net",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.ap_ssid), "home;net"); }},
      {"quotes do not protect ' ;'", "ap_psk=\"pass ;word\"",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.ap_psk), "pass"); }},
      {"colon separator", "video_width: 640", [](const ConfigRecord& c) { EXPECT_EQ(c.video_width, 640); }},
      {"white space around name and value", "  video_width \t=   640  \nap_ssid =  my net  \n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(c.video_width, 640);
         EXPECT_EQ(text(c.ap_ssid), "my net");
       }},
      {"CR LF line ends", "ap_ssid=home\r\nvideo_width=640\r\n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(text(c.ap_ssid), "home");
         EXPECT_EQ(c.video_width, 640);
       }},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFvideo_width=640\n",
       [](const ConfigRecord& c) { EXPECT_EQ(c.video_width, 640); }},
      {"indented line continues the entry before", "ap_ssid=home\n  wifi_ssid=work\n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(text(c.ap_ssid), "wifi_ssid=work");
         EXPECT_EQ(text(c.wifi_ssid), "");
       }},
      {"hdmi_enabled after a section header", "[extra]\nhdmi_enabled=1\n",
       [](const ConfigRecord& c) { EXPECT_FALSE(c.hdmi_enabled); }},
      {"entries before the section header", "hdmi_enabled=1\n[extra]\nudp_enabled=1\n",
       [](const ConfigRecord& c) {
         EXPECT_TRUE(c.hdmi_enabled);
         EXPECT_FALSE(c.udp_enabled);
       }},
      {"names are case sensitive", "Video_Width=640",
       [](const ConfigRecord& c) { EXPECT_EQ(c.video_width, 1280); }},
      {"line without separator skipped", "video_width\nvideo_height=480",
       [](const ConfigRecord& c) { EXPECT_EQ(c.video_height, 480); }},
      // A line is read in pieces of 199 bytes.
      {"over-long line cut", "ap_ssid=" + long_value + "\n",
       [](const ConfigRecord& c) { EXPECT_EQ(text(c.ap_ssid), std::string(191, 'x')); }},
      {"rest of an over-long line read as a line", "rtmp_url=" + std::string(190, 'x') + "video_width=640\n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(text(c.rtmp_url), std::string(190, 'x'));
         EXPECT_EQ(c.video_width, 640);
       }},
  };
  check_each(std::begin(cases), std::end(cases));
}

TEST_F(ConfigReaderTest, ResultNamesTheFirstLineNotUsed) {
  const struct {
    const char* label;
    std::string file;
    int result;
  } cases[] = {
      {"every line used", "; comment\n\nvideo_width=640\n[extra]\n", 0},
      {"unknown key", "video_width=640\nnot_a_key=1\nbogus=2\n", 2},
      {"entry in a section", "hdmi_enabled=1\n[extra]\nudp_enabled=1\n", 3},
      {"line without separator", "video_width\n", 1},
      {"rest of an over-long line", "ap_ssid=" + std::string(250, 'x') + "\n", 2},
  };
  for (const auto& row : cases) EXPECT_EQ(read(row.file), row.result) << row.label;
}

TEST_F(ConfigReaderTest, DefaultsStandForMissingAndZeroValues) {
  const FileCase cases[] = {
      {"empty file", "", expect_defaults},
      {"zero and empty values",
       "video_width=0\nvideo_height=0\nvideo_bitrate=0\nserver_host=\"\"\nserver_port=0\nrc_input_"
       "map=\n",
       expect_defaults},
      {"values from the file",
       "video_width=640\nvideo_height=480\nvideo_bitrate=300000\nserver_host=203.0.113.7\n"
       "server_port=9000\nrc_input_map=pan\nrc_input_mode=ppm\nrc2_input_mode=ibus\n",
       [](const ConfigRecord& c) {
         EXPECT_EQ(c.video_width, 640);
         EXPECT_EQ(c.video_height, 480);
         EXPECT_EQ(c.video_bitrate, 300000);
         EXPECT_EQ(text(c.server_host), "203.0.113.7");
         EXPECT_EQ(c.server_port, 9000);
         EXPECT_EQ(text(c.rc_input_map), "pan");
         EXPECT_EQ(text(c.rc_input_mode), "ppm");
         EXPECT_EQ(text(c.rc2_input_mode), "ibus");
       }},
  };
  check_each(std::begin(cases), std::end(cases));
}

TEST_F(ConfigReaderTest, MissingFileLeavesEverythingButTheRcModesZero) {
  config().video_width = 640;
  copy_text(config().server_host, "203.0.113.7");
  const std::string path = dir_ + "/absent.conf";
  EXPECT_LT(read_config(records_, path.c_str()), 0);

  ConfigRecord expected{};
  copy_text(expected.rc_input_mode, "pwm");
  copy_text(expected.rc2_input_mode, "sbus");
  const std::size_t at = first_difference(config(), expected);
  EXPECT_EQ(at, sizeof(ConfigRecord)) << "first wrong byte at offset " << at;
  EXPECT_EQ(text(config().server_host), "") << "no relay server without a file";
  for (std::int8_t entry : hud_.rc_function_table) EXPECT_EQ(entry, 0);
}

TEST_F(ConfigReaderTest, ReadingStartsFromAClearedRecord) {
  config().hdmi_enabled = true;
  copy_text(config().ap_ssid, "old");
  config().heartbeat_ms = 5;
  read("video_width=640\n");
  EXPECT_FALSE(config().hdmi_enabled);
  EXPECT_EQ(text(config().ap_ssid), "");
  EXPECT_EQ(config().heartbeat_ms, 0);
}

TEST_F(ConfigReaderTest, MapEntriesLandInTheirHudTables) {
  read("rc_input_map=tilt,,pan,bogus\njs_axis_map=,tilt\njs_buttons_map=osd\n");

  EXPECT_EQ(text(config().rc_input_map), "tilt,,pan,bogus");
  const std::int8_t rc_leading[] = {1, -1, 0, -1};
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(hud_.rc_function_table[i], i < 4 ? rc_leading[i] : -1) << "RC channel " << i;
  }
  EXPECT_EQ(text(config().js_axis_map), ",tilt");
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(hud_.js_axis_function_table[i], i == 1 ? 1 : -1) << "axis " << i;
  }
  for (double value : hud_.js_axis_function_values) EXPECT_EQ(value, -1.0);
  EXPECT_EQ(text(config().js_buttons_map), "osd");
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(hud_.js_button_function_table[i], i == 0 ? 19 : -1) << "button " << i;
  }
  for (std::int8_t state : hud_.js_button_function_states) EXPECT_EQ(state, -1);
}

TEST_F(ConfigReaderTest, FileWithoutRcMapLeavesTheRcTableAlone) {
  read("js_axis_map=pan\n");
  EXPECT_EQ(text(config().rc_input_map), kNoRcFunctions);
  for (std::int8_t entry : hud_.rc_function_table) EXPECT_EQ(entry, 0);
}

TEST(ConfigEntry, StoresOnlyKnownNamesOutsideSections) {
  const struct {
    const char* section;
    const char* name;
    int result;
  } cases[] = {
      {"", "video_width", 1},
      {"extra", "video_width", 0},
      {"", "video_widths", 0},
      {"", "VIDEO_WIDTH", 0},
  };
  for (const auto& row : cases) {
    HudRecord hud{};
    Records records(hud);
    const int result = config_entry(records, row.section, row.name, "640");
    const std::string label = std::string("[") + row.section + "] " + row.name;
    EXPECT_EQ(result, row.result) << label;
    EXPECT_EQ(records.config_record().video_width, row.result == 1 ? 640 : 0) << label;
  }
}

// Longer than every text field and beginning with a quote, so both the cut
// and the removal of quotes show.
std::string long_text() {
  return "\"q\"" + std::string(600, 't');
}

// The quotes go first, then the text is cut to its field.
std::string cut_without_quotes(std::size_t size) {
  std::string text = long_text();
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text.substr(0, size - 1);
}

// Numbers are stored from "70000", texts from long_text(); each row says
// what that must change in a cleared record, through the field's own name.
TEST(ConfigKeys, EveryKeyStoresIntoTheFieldOfItsName) {
  struct KeyCase {
    const char* name;
    bool numeric;
    void (*expect)(ConfigRecord&);
  };
  const KeyCase cases[] = {
      {"hdmi_enabled", true, [](ConfigRecord& c) { c.hdmi_enabled = true; }},
      {"udp_enabled", true, [](ConfigRecord& c) { c.udp_enabled = true; }},
      {"rtmp_enabled", true, [](ConfigRecord& c) { c.rtmp_enabled = true; }},
      {"mpegts_enabled", true, [](ConfigRecord& c) { c.mpegts_enabled = true; }},
      {"tcp_enabled", true, [](ConfigRecord& c) { c.tcp_enabled = true; }},
      {"rtsp_enabled", true, [](ConfigRecord& c) { c.rtsp_enabled = true; }},
      {"record_enabled", true, [](ConfigRecord& c) { c.record_enabled = true; }},
      {"video_transcode_enabled", true, [](ConfigRecord& c) { c.video_transcode_enabled = true; }},
      {"video_bitrate", true, [](ConfigRecord& c) { c.video_bitrate = 70000; }},
      {"video_width", true, [](ConfigRecord& c) { c.video_width = 70000; }},
      {"video_height", true, [](ConfigRecord& c) { c.video_height = 70000; }},
      {"disable_video_stream", true, [](ConfigRecord& c) { c.disable_video_stream = true; }},
      {"video_hflip", true, [](ConfigRecord& c) { c.video_hflip = true; }},
      {"video_vflip", true, [](ConfigRecord& c) { c.video_vflip = true; }},
      {"audio_enabled", true, [](ConfigRecord& c) { c.audio_enabled = true; }},
      {"audio_bitrate", true, [](ConfigRecord& c) { c.audio_bitrate = 70000; }},
      {"audio_volume", true, [](ConfigRecord& c) { c.audio_volume = 70000; }},
      {"audio_autogain", true, [](ConfigRecord& c) { c.audio_autogain = true; }},
      {"rc_input_enabled", true, [](ConfigRecord& c) { c.rc_input_enabled = true; }},
      {"rc_input_mode", false, [](ConfigRecord& c) { copy_text(c.rc_input_mode, long_text()); }},
      {"rc2_input_mode", false, [](ConfigRecord& c) { copy_text(c.rc2_input_mode, long_text()); }},
      {"rc_input_map", false, [](ConfigRecord& c) { copy_text(c.rc_input_map, long_text()); }},
      {"rc_input_speed_pan", true, [](ConfigRecord& c) { c.rc_input_speed_pan = 70000; }},
      {"rc_input_speed_tilt", true, [](ConfigRecord& c) { c.rc_input_speed_tilt = 70000; }},
      {"rc_input_inverse_pan", true, [](ConfigRecord& c) { c.rc_input_inverse_pan = 70000; }},
      {"rc_input_inverse_tilt", true, [](ConfigRecord& c) { c.rc_input_inverse_tilt = 70000; }},
      {"rc_input_exp", true, [](ConfigRecord& c) { c.rc_input_exp = true; }},
      {"rc_input_abs", true, [](ConfigRecord& c) { c.rc_input_abs = true; }},
      {"joystick_enabled", true, [](ConfigRecord& c) { c.joystick_enabled = true; }},
      {"js_speed_pan", true, [](ConfigRecord& c) { c.js_speed_pan = 70000; }},
      {"js_speed_tilt", true, [](ConfigRecord& c) { c.js_speed_tilt = 70000; }},
      {"js_axis_map", false, [](ConfigRecord& c) { copy_text(c.js_axis_map, long_text()); }},
      {"js_buttons_map", false, [](ConfigRecord& c) { copy_text(c.js_buttons_map, long_text()); }},
      {"display_enabled", true, [](ConfigRecord& c) { c.display_enabled = true; }},
      {"osd_enabled", true, [](ConfigRecord& c) { c.osd_enabled = true; }},
      {"osd_border_width", true, [](ConfigRecord& c) { c.osd_border_width = 70000 & 0xFF; }},
      {"osd_border_height", true, [](ConfigRecord& c) { c.osd_border_height = 70000 & 0xFF; }},
      {"osd_top_offset", true, [](ConfigRecord& c) { c.osd_top_offset = 70000 & 0xFF; }},
      {"osd_bottom_offset", true, [](ConfigRecord& c) { c.osd_bottom_offset = 70000 & 0xFF; }},
      {"hud_enabled", true, [](ConfigRecord& c) { c.hud_enabled = true; }},
      {"internal_camera_enabled", true, [](ConfigRecord& c) { c.internal_camera_enabled = true; }},
      {"internal_camera_fullscreen", true, [](ConfigRecord& c) { c.internal_camera_fullscreen = true; }},
      {"focus_assistant_enabled", true, [](ConfigRecord& c) { c.focus_assistant_enabled = true; }},
      {"rtmp_url", false, [](ConfigRecord& c) { copy_text(c.rtmp_url, cut_without_quotes(256)); }},
      {"tcp_port", true, [](ConfigRecord& c) { c.tcp_port = 70000; }},
      {"mpegts_clients", false, [](ConfigRecord& c) { copy_text(c.mpegts_clients, long_text()); }},
      {"udp_clients", false, [](ConfigRecord& c) { copy_text(c.udp_clients, long_text()); }},
      {"ap_iface", false, [](ConfigRecord& c) { copy_text(c.ap_iface, long_text()); }},
      {"ap_ssid", false, [](ConfigRecord& c) { copy_text(c.ap_ssid, cut_without_quotes(256)); }},
      {"ap_psk", false, [](ConfigRecord& c) { copy_text(c.ap_psk, cut_without_quotes(256)); }},
      {"ap_country", false, [](ConfigRecord& c) { copy_text(c.ap_country, long_text()); }},
      {"ap_mode", true, [](ConfigRecord& c) { c.ap_mode = 70000; }},
      {"ap_channel", true, [](ConfigRecord& c) { c.ap_channel = 70000; }},
      {"wifi_iface", false, [](ConfigRecord& c) { copy_text(c.wifi_iface, long_text()); }},
      {"wifi_ssid", false, [](ConfigRecord& c) { copy_text(c.wifi_ssid, cut_without_quotes(256)); }},
      {"wifi_psk", false, [](ConfigRecord& c) { copy_text(c.wifi_psk, cut_without_quotes(256)); }},
      {"camera_iface", false, [](ConfigRecord& c) { copy_text(c.camera_iface, long_text()); }},
      {"camera_ssid", false, [](ConfigRecord& c) { copy_text(c.camera_ssid, cut_without_quotes(256)); }},
      {"camera_psk", false, [](ConfigRecord& c) { copy_text(c.camera_psk, cut_without_quotes(256)); }},
      {"server_enabled", true, [](ConfigRecord& c) { c.server_enabled = true; }},
      {"server_host", false, [](ConfigRecord& c) { copy_text(c.server_host, cut_without_quotes(16)); }},
      {"server_port", true, [](ConfigRecord& c) { c.server_port = 70000; }},
      {"server_user", false, [](ConfigRecord& c) { copy_text(c.server_user, cut_without_quotes(16)); }},
      {"server_pass", false, [](ConfigRecord& c) { copy_text(c.server_pass, cut_without_quotes(20)); }},
      {"server_devid", false, [](ConfigRecord& c) { copy_text(c.server_devid, cut_without_quotes(20)); }},
  };
  for (const ConfigKey& key : config_keys()) {
    const auto row = std::find_if(std::begin(cases), std::end(cases),
                                  [&](const KeyCase& c) { return std::strcmp(c.name, key.name) == 0; });
    if (row == std::end(cases)) {
      ADD_FAILURE() << key.name << ": no case for this key";
      continue;
    }
    HudRecord hud{};
    Records records(hud);
    const std::string value = row->numeric ? "70000" : long_text();
    EXPECT_EQ(config_entry(records, "", row->name, value.c_str()), 1) << row->name;

    ConfigRecord expected{};
    row->expect(expected);
    const std::size_t at = first_difference(records.config_record(), expected);
    EXPECT_EQ(at, sizeof(ConfigRecord)) << row->name << ": first wrong byte at offset " << at;
  }
  for (const KeyCase& row : cases)
    EXPECT_NE(find_config_key(row.name), nullptr) << row.name << ": no such key";
}

TEST(ConfigKeys, FindConfigKeyMatchesExactNames) {
  const ConfigKey* key = find_config_key("js_buttons_map");
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->name, "js_buttons_map");
  EXPECT_EQ(find_config_key("js_button_map"), nullptr);
  EXPECT_EQ(find_config_key("Server_Port"), nullptr);
  EXPECT_EQ(find_config_key(""), nullptr);
}

}  // namespace
}  // namespace qbx
