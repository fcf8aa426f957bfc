#include "daemon/box_settings/system_commands.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/tool_runner.h"
#include "daemon/box_settings/wlan_scan_reply.h"
#include "daemon/config/config_reader.h"
#include "daemon/config/config_report.h"
#include "daemon/config/config_writer.h"
#include "daemon/config/utf8_text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::StubCall;

constexpr const char* kMaster = "/boot/quillerbandix.conf";
constexpr const char* kCopy = "/run/quillerbandix.conf";
constexpr const char* kRcCalibration = "/boot/servoreader.cal";
constexpr const char* kWlanUpdate = "/run/wlan.update";
// The tools the commands run, in the order their calls are listed. mount
// and umount belong to the configuration writer and are left out.
constexpr const char* kTools[] = {"killall",     "tvservice", "out-select", "out-timing", "sound-route",
                                  "sound-level", "sound-agc", "reboot",     "shutdown",   "iwlist"};
constexpr auto kAmpleTime = 5s;

using JsonDocument = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

JsonDocument parse(std::string_view text) {
  return JsonDocument(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
}

std::string member(const JsonDocument& document, const char* name) {
  const char* text = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(document.get(), name));
  return text != nullptr ? text : "(none)";
}

class NotingPause final : public CommandPause {
 public:
  void wait(std::chrono::milliseconds duration) const override { waits.push_back(duration); }
  mutable std::vector<std::chrono::milliseconds> waits;
};

// The system commands on real records, the real configuration writer (the
// sandbox's /boot and /run, recording mount stand-ins) and a viewer link
// with one viewer registered on loopback.
struct Box {
  Box() {
    for (const char* tool : kTools) test::reset_stub(tool);
    test::reset_stub("mount");
    test::reset_stub("umount");
    for (const char* path : {kMaster, kCopy, kWlanUpdate, kRcCalibration}) std::filesystem::remove(path);
    viewers.attach_socket(sender.get());
    EXPECT_TRUE(viewers.register_client("127.0.0.1", test::local_port(viewer.get()), 0));
  }

  void run(const std::string& json) { commands.handle_system_command(json.c_str()); }

  std::vector<StubCall> tool_calls() const {
    std::vector<StubCall> calls;
    for (const char* tool : kTools) {
      for (StubCall& call : test::stub_calls(tool)) calls.push_back(std::move(call));
    }
    return calls;
  }

  // The payload of the next channel-0 frame, or nothing.
  std::optional<std::string> next_message() const {
    const std::optional<std::string> datagram = test::receive(viewer.get(), kAmpleTime);
    if (!datagram || datagram->size() < kFrameHeaderSize || (*datagram)[1] != 0) return std::nullopt;
    return datagram->substr(kFrameHeaderSize);
  }

  HudRecord hud{};
  Records records{hud};
  test::FakeClock clock;
  ViewerLink viewers{records, clock};
  UdpClientList udp_clients;
  BootPartition boot;
  ConfigWriter writer{records, boot};
  NotingPause pause;
  SystemCommands commands{records, writer, boot, viewers, udp_clients, pause};
  UniqueFd sender = test::udp_socket({"127.0.0.1", 0});
  UniqueFd viewer = test::udp_socket({"127.0.0.1", 0});
};

struct ParameterCase {
  const char* label;
  std::string json;
  std::function<void(const Box&)> then;
  bool written = true;
  std::vector<StubCall> runs = {};
  std::function<void(Box&)> given = {};
};

void expect_parameter_cases(const std::vector<ParameterCase>& cases) {
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(c.label);
    Box box;
    if (c.given) c.given(box);
    testing::internal::CaptureStdout();
    box.run(c.json);
    testing::internal::GetCapturedStdout();
    c.then(box);
    EXPECT_EQ(std::filesystem::exists(kMaster), c.written);
    // A tool started in the background may record its call a moment later.
    test::wait_until([&] { return box.tool_calls().size() >= c.runs.size(); }, kAmpleTime);
    EXPECT_EQ(box.tool_calls(), c.runs);
  }
}

std::string update(const std::string& name, const std::string& members) {
  return R"({"cmd":"updateparam","name":")" + name + "\"" + (members.empty() ? "" : ",") + members + "}";
}

std::string value(const std::string& text) {
  return R"("value":")" + text + "\"";
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

StubCall killall(std::vector<std::string> names) {
  StubCall call{"killall", "-q"};
  call.insert(call.end(), names.begin(), names.end());
  return call;
}

TEST(UpdateParam, FlagsAndTheirMirrorsInTheHudRecord) {
  expect_parameter_cases({
      {"js_enabled",
       update("js_enabled", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().joystick_enabled); },
       true,
       {killall({"padreader"})}},
      {"rcin_enabled true restarts the RC reader",
       update("rcin_enabled", value("true")),
       [](const Box& b) {
         EXPECT_TRUE(b.records.config_copy().rc_input_enabled);
         EXPECT_EQ(b.hud.rc_input_state, 0);
       },
       true,
       {killall({"servoreader"})},
       [](Box& b) { b.hud.rc_input_state = 3; }},
      {"rcin_exp",
       update("rcin_exp", value("1")),
       [](const Box& b) {
         EXPECT_TRUE(b.records.config_copy().rc_input_exp);
         EXPECT_EQ(b.hud.rc_input_state, 0);
       },
       true,
       {killall({"servoreader"})},
       [](Box& b) { b.hud.rc_input_state = 3; }},
      {"rcin_abs", update("rcin_abs", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().rc_input_abs); }},
      {"display_enabled",
       update("display_enabled", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().display_enabled); },
       true,
       {killall({"pickerui"})}},
      {"udp_enabled true writes and restarts nothing", update("udp_enabled", value("true")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().udp_enabled); }},
      {"tcp_enabled", update("tcp_enabled", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().tcp_enabled); }},
      {"mpegts_enabled 0 turns it off",
       update("mpegts_enabled", value("0")),
       [](const Box& b) { EXPECT_FALSE(b.records.config_copy().mpegts_enabled); },
       true,
       {},
       [](Box& b) { b.records.config_record().mpegts_enabled = true; }},
      {"a truth is 1 or true, nothing else",
       update("tcp_enabled", value("yes")),
       [](const Box& b) { EXPECT_FALSE(b.records.config_copy().tcp_enabled); },
       true,
       {},
       [](Box& b) { b.records.config_record().tcp_enabled = true; }},
      {"rtsp_enabled",
       update("rtsp_enabled", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().rtsp_enabled); },
       true,
       {killall({"livecastd"})}},
      {"rtmp_enabled",
       update("rtmp_enabled", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().rtmp_enabled); },
       true,
       {killall({"gst-launch-1.0", "livecastd"})}},
      {"hud_enabled", update("hud_enabled", value("1")),
       [](const Box& b) {
         EXPECT_TRUE(b.records.config_copy().hud_enabled);
         EXPECT_TRUE(b.hud.hud_shown);
       }},
      {"internal_camera_enabled",
       update("internal_camera_enabled", value("1")),
       [](const Box& b) {
         EXPECT_TRUE(b.records.config_copy().internal_camera_enabled);
         EXPECT_TRUE(b.hud.internal_camera_enabled);
       },
       true,
       {killall({"raspivid"})}},
      {"internal_camera_fullscreen",
       update("internal_camera_fullscreen", value("true")),
       [](const Box& b) {
         EXPECT_TRUE(b.records.config_copy().internal_camera_fullscreen);
         EXPECT_TRUE(b.hud.internal_camera_fullscreen);
       },
       true,
       {killall({"raspivid"})}},
      {"fa_enabled", update("fa_enabled", value("1")),
       [](const Box& b) {
         EXPECT_TRUE(b.records.config_copy().focus_assistant_enabled);
         EXPECT_TRUE(b.hud.focus_assistant_enabled);
       }},
      {"osd_enabled 0",
       update("osd_enabled", value("0")),
       [](const Box& b) {
         EXPECT_FALSE(b.records.config_copy().osd_enabled);
         EXPECT_FALSE(b.hud.osd_enabled);
       },
       true,
       {},
       [](Box& b) {
         b.records.config_record().osd_enabled = true;
         b.hud.osd_enabled = true;
       }},
      {"hdmi_enabled 1",
       update("hdmi_enabled", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().hdmi_enabled); },
       true,
       {{"out-select", "1"}}},
      {"hdmi_enabled 0",
       update("hdmi_enabled", value("0")),
       [](const Box& b) { EXPECT_FALSE(b.records.config_copy().hdmi_enabled); },
       true,
       {{"out-select", "0"}}},
      {"rec_enabled reads a number, so true is 0",
       update("rec_enabled", value("true")),
       [](const Box& b) {
         EXPECT_FALSE(b.records.config_copy().record_enabled);
         EXPECT_FALSE(b.hud.record_enabled);
       },
       true,
       {killall({"-INT", "clipwriter"})},
       [](Box& b) { b.hud.record_enabled = true; }},
      {"rec_enabled 2",
       update("rec_enabled", value("2")),
       [](const Box& b) {
         EXPECT_TRUE(b.records.config_copy().record_enabled);
         EXPECT_TRUE(b.hud.record_enabled);
       },
       true,
       {killall({"-INT", "clipwriter"})}},
      {"video_transcode_enabled 5",
       update("video_transcode_enabled", value("5")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().video_transcode_enabled); },
       true,
       {killall({"livecastd", "gst-launch-1.0"})}},
      {"disable_video_stream 0 turns it back on",
       update("disable_video_stream", value("0")),
       [](const Box& b) { EXPECT_FALSE(b.records.config_copy().disable_video_stream); },
       true,
       {},
       [](Box& b) { b.records.config_record().disable_video_stream = true; }},
      {"video_hflip",
       update("video_hflip", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().video_hflip); },
       true,
       {killall({"panelview"})}},
      {"video_vflip",
       update("video_vflip", value("-1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().video_vflip); },
       true,
       {killall({"panelview"})}},
      {"audio_enabled",
       update("audio_enabled", value("1")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().audio_enabled); },
       true,
       {{"sound-route", "1"}}},
      {"audio_enabled off",
       update("audio_enabled", value("0")),
       [](const Box& b) { EXPECT_FALSE(b.records.config_copy().audio_enabled); },
       true,
       {{"sound-route", "0"}}},
      {"audio_autogain",
       update("audio_autogain", value("true")),
       [](const Box& b) { EXPECT_TRUE(b.records.config_copy().audio_autogain); },
       true,
       {{"sound-agc", "1"}}},
  });
}

TEST(UpdateParam, Numbers) {
  expect_parameter_cases({
      {"js_speed", update("js_speed", R"("value":"50","value2":"60","value3":"70")"),
       [](const Box& b) {
         const ConfigRecord c = b.records.config_copy();
         EXPECT_EQ(c.js_speed_pan, 50);
         EXPECT_EQ(c.js_speed_tilt, 60);
         EXPECT_EQ(c.js_speed_dutch, 70);
       }},
      {"js_pan", update("js_pan", value("11")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().js_speed_pan, 11); }},
      {"js_tilt", update("js_tilt", value("12")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().js_speed_tilt, 12); }},
      {"js_dutch", update("js_dutch", value("13")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().js_speed_dutch, 13); }},
      {"rcin_speed", update("rcin_speed", R"("value":"40","value2":"+41x","value3":"none")"),
       [](const Box& b) {
         const ConfigRecord c = b.records.config_copy();
         EXPECT_EQ(c.rc_input_speed_pan, 40);
         EXPECT_EQ(c.rc_input_speed_tilt, 41);
         EXPECT_EQ(c.rc_input_speed_dutch, 0);
       }},
      {"rcin_pan", update("rcin_pan", value(" 21")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().rc_input_speed_pan, 21); }},
      {"rcin_tilt", update("rcin_tilt", value("22")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().rc_input_speed_tilt, 22); }},
      {"rcin_dutch", update("rcin_dutch", value("23")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().rc_input_speed_dutch, 23); }},
      {"rcin_pan_inv", update("rcin_pan_inv", value("-1")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().rc_input_inverse_pan, -1); }},
      {"rcin_tilt_inv", update("rcin_tilt_inv", value("1")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().rc_input_inverse_tilt, 1); }},
      {"osd_borders keep the low 8 bits",
       update("osd_borders", R"("value":"300","value2":"20")"),
       [](const Box& b) {
         EXPECT_EQ(b.records.config_copy().osd_border_width, 44);
         EXPECT_EQ(b.records.config_copy().osd_border_height, 20);
       },
       true,
       {killall({"panelview", "gaugeview"})}},
      {"osd_offset",
       update("osd_offset", R"("value":"8","value2":"-1")"),
       [](const Box& b) {
         EXPECT_EQ(b.records.config_copy().osd_top_offset, 8);
         EXPECT_EQ(b.records.config_copy().osd_bottom_offset, 255);
       },
       true,
       {killall({"gaugeview"})}},
      {"osd_top_offset",
       update("osd_top_offset", value("9")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().osd_top_offset, 9); },
       true,
       {killall({"gaugeview"})}},
      {"osd_bottom_offset",
       update("osd_bottom_offset", value("10")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().osd_bottom_offset, 10); },
       true,
       {killall({"gaugeview"})}},
      {"video_bitrate",
       update("video_bitrate", value("2500000")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().video_bitrate, 2500000); },
       true,
       {killall({"livecastd", "gst-launch-1.0"})}},
      {"audio_bitrate restarts the sound route in the background",
       update("audio_bitrate", value("64000")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().audio_bitrate, 64000); },
       true,
       {{"sound-route", "restart"}}},
      {"audio_volume",
       update("audio_volume", value("85%")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().audio_volume, 85); },
       true,
       {{"sound-level", "85"}}},
      {"tcp_port",
       update("tcp_port", value("8554")),
       [](const Box& b) { EXPECT_EQ(b.records.config_copy().tcp_port, 8554); },
       true,
       {killall({"gst-launch-1.0", "livecastd"})}},
  });
}

TEST(UpdateParam, VideoResolution) {
  const struct {
    const char* value;
    int width;
    int height;
  } cases[] = {{"320x240", 320, 240}, {"640x480", 640, 480}, {"800x600", 1280, 720}, {"", 1280, 720}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Box box;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    box.run(update("video_resolution", value(c.value)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "set video resolution " + std::to_string(c.width) + "x" + std::to_string(c.height) + "\n");
    EXPECT_EQ(box.records.config_copy().video_width, c.width);
    EXPECT_EQ(box.records.config_copy().video_height, c.height);
    EXPECT_TRUE(std::filesystem::exists(kMaster));
    EXPECT_EQ(box.tool_calls(), (std::vector<StubCall>{killall({"livecastd", "gst-launch-1.0"})}));
  }
}

TEST(UpdateParam, HdmiMode) {
  const StubCall gaugeview = killall({"gaugeview"});
  const StubCall panelview = killall({"panelview"});
  const struct {
    const char* label;
    std::string members;
    std::vector<StubCall> runs;
    std::string log;
  } cases[] = {
      {"a CEA mode",
       value("1280x720@60p CEA"),
       {gaugeview, panelview, {"tvservice", "-e", "CEA 4"}},
       "set HDMI mode to CEA 4\n"},
      {"a DMT mode with the timing script",
       value("1024x768@60p DMT") + R"(,"value2":"1")",
       {gaugeview, panelview, {"tvservice", "-e", "DMT 16"}, {"out-timing", "2", "16"}},
       "set HDMI mode to DMT 16\n"},
      {"a CEA mode with the timing script",
       value("1920x1080@50i CEA") + R"(,"value2":"true")",
       {gaugeview, panelview, {"tvservice", "-e", "CEA 20"}, {"out-timing", "1", "20"}},
       "set HDMI mode to CEA 20\n"},
      {"the default mode",
       value("default") + R"(,"value2":"1")",
       {gaugeview, panelview, {"tvservice", "-p"}, {"out-timing"}},
       "set default HDMI mode\n"},
      {"a mode not in the table takes the default path",
       value("1280x720@30p CEA"),
       {gaugeview, panelview, {"tvservice", "-p"}},
       "set default HDMI mode\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Box box;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    box.run(update("hdmimode", c.members));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(box.tool_calls(), c.runs);
    EXPECT_EQ(box.pause.waits, (std::vector<std::chrono::milliseconds>{1s}));
    EXPECT_FALSE(std::filesystem::exists(kMaster));
  }
}

TEST(UpdateParam, TextsAndMaps) {
  expect_parameter_cases({
      {"jsin_map fills both joystick tables",
       update("jsin_map", R"("value":"tilt,pan","value2":"rec,,focus-in")"),
       [](const Box& b) {
         const ConfigRecord c = b.records.config_copy();
         EXPECT_STREQ(c.js_axis_map, "tilt,pan");
         EXPECT_STREQ(c.js_buttons_map, "rec,,focus-in");
         EXPECT_EQ(b.hud.js_axis_function_table[0], 1);
         EXPECT_EQ(b.hud.js_axis_function_table[1], 0);
         EXPECT_EQ(b.hud.js_axis_function_table[2], -1);
         EXPECT_EQ(b.hud.js_button_function_table[0], 23);
         EXPECT_EQ(b.hud.js_button_function_table[1], -1);
         EXPECT_EQ(b.hud.js_button_function_table[2], 0);
       }},
      {"rcin_mode cuts each mode to 5 characters",
       update("rcin_mode", R"("value":"ppm","value2":"sbus-inverted")"),
       [](const Box& b) {
         EXPECT_STREQ(b.records.config_copy().rc_input_mode, "ppm");
         EXPECT_STREQ(b.records.config_copy().rc2_input_mode, "sbus-");
         EXPECT_EQ(b.hud.rc_input_state, 0);
       },
       true,
       {killall({"servoreader"})},
       [](Box& b) { b.hud.rc_input_state = 2; }},
      {"rcin_map",
       update("rcin_map", value("tilt,pan,,zoom")),
       [](const Box& b) {
         EXPECT_STREQ(b.records.config_copy().rc_input_map, "tilt,pan,,zoom");
         EXPECT_EQ(b.hud.rc_function_table[0], 1);
         EXPECT_EQ(b.hud.rc_function_table[1], 0);
         EXPECT_EQ(b.hud.rc_function_table[2], -1);
         EXPECT_EQ(b.hud.rc_function_table[3], 6);
       },
       true,
       {killall({"servoreader"})}},
      {"rtmp_url",
       update("rtmp_url", value("rtmp://203.0.113.5/live/key")),
       [](const Box& b) { EXPECT_STREQ(b.records.config_copy().rtmp_url, "rtmp://203.0.113.5/live/key"); },
       true,
       {killall({"gst-launch-1.0", "livecastd"})}},
      {"mpegts_clients",
       update("mpegts_clients", value("10.0.0.2:5000,10.0.0.3:5000")),
       [](const Box& b) {
         EXPECT_STREQ(b.records.config_copy().mpegts_clients, "10.0.0.2:5000,10.0.0.3:5000");
       },
       true,
       {killall({"gst-launch-1.0", "livecastd"})}},
      {"udp_clients rebuilds the relay's list", update("udp_clients", value("10.0.0.2:3000,10.0.0.3:3002")),
       [](const Box& b) {
         EXPECT_STREQ(b.records.config_copy().udp_clients, "10.0.0.2:3000,10.0.0.3:3002");
         const auto list = b.udp_clients.snapshot();
         ASSERT_EQ(list->count, 2);
         EXPECT_STREQ(list->entries[1].host, "10.0.0.3");
         EXPECT_EQ(list->entries[1].port, 3002);
       }},
      {"an unknown name changes nothing", update("udp_enable", value("1")),
       [](const Box& b) { EXPECT_FALSE(b.records.config_copy().udp_enabled); }, false},
      {"names are compared as they are written", update("UDP_enabled", value("1")),
       [](const Box& b) { EXPECT_FALSE(b.records.config_copy().udp_enabled); }, false},
      {"no name", R"({"cmd":"updateparam","value":"1"})", [](const Box&) {}, false},
  });
}

std::string wifi_command(const char* camera_iface, const char* band) {
  return update("wifi", std::string(R"("value":")") + camera_iface +
                            R"(","value2":"OSMO_1","value3":"campass1","value4":"2","value5":"home",)"
                            R"("value6":"homepass","value7":"1","value8":"boxnet","value9":"boxpass",)"
                            R"("value10":")" +
                            band + R"(","value11":"36","value12":"DE"})");
}

TEST(UpdateParam, WifiSetsAllThreeConnections) {
  const std::vector<StubCall> restarts = {killall({"packetpump"}), killall({"framepump"})};
  const auto given = [](Box& b) {
    copy_text(b.records.config_record().camera_iface, "wlan0");
    b.records.config_record().ap_mode = 2;
  };
  expect_parameter_cases({
      {"every member", wifi_command("1", "5"),
       [](const Box& b) {
         const ConfigRecord c = b.records.config_copy();
         EXPECT_STREQ(c.camera_iface, "wifi0");
         EXPECT_STREQ(c.camera_ssid, "OSMO_1");
         EXPECT_STREQ(c.camera_psk, "campass1");
         EXPECT_STREQ(c.wifi_iface, "wlan0");
         EXPECT_STREQ(c.wifi_ssid, "home");
         EXPECT_STREQ(c.wifi_psk, "homepass");
         EXPECT_STREQ(c.ap_iface, "wifi0");
         EXPECT_STREQ(c.ap_ssid, "boxnet");
         EXPECT_STREQ(c.ap_psk, "boxpass");
         EXPECT_EQ(c.ap_mode, 5);
         EXPECT_EQ(c.ap_channel, 36);
         EXPECT_STREQ(c.ap_country, "DE");
         EXPECT_TRUE(std::filesystem::exists(kWlanUpdate));
       },
       true, restarts, given},
      {"interface 0 is none, band 2.4 is 2", wifi_command("0", "2.4"),
       [](const Box& b) {
         EXPECT_STREQ(b.records.config_copy().camera_iface, "");
         EXPECT_EQ(b.records.config_copy().ap_mode, 2);
       },
       true, restarts, [](Box& b) { copy_text(b.records.config_record().camera_iface, "wlan0"); }},
      {"interface 5 and band 3 leave theirs, the SSID still changes", wifi_command("5", "3"),
       [](const Box& b) {
         EXPECT_STREQ(b.records.config_copy().camera_iface, "wlan0");
         EXPECT_STREQ(b.records.config_copy().camera_ssid, "OSMO_1");
         EXPECT_EQ(b.records.config_copy().ap_mode, 2);
       },
       true, restarts, given},
  });
}

TEST(UpdateParam, WifiLogsTheSettingsButNoPassword) {
  Box box;
  testing::internal::CaptureStdout();
  box.run(wifi_command("1", "5"));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("OSMO_1"), std::string::npos) << printed;
  EXPECT_NE(printed.find("boxnet"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n\n"), std::string::npos) << printed;
  for (const char* password : {"campass1", "homepass", "boxpass"}) {
    EXPECT_EQ(printed.find(password), std::string::npos) << password << " in:\n" << printed;
  }
}

TEST(UpdateParam, ServerConnectionMakesTheRelayClientAuthenticateAgain) {
  expect_parameter_cases({
      {"every member",
       update("server_connection", R"("value":"203.113.200.100","value2":"9000","value3":"user",)"
                                   R"("value4":"secret","value5":"box-7","value6":"1")"),
       [](const Box& b) {
         const ConfigRecord c = b.records.config_copy();
         EXPECT_STREQ(c.server_host, "203.113.200.100");
         EXPECT_EQ(c.server_port, 9000);
         EXPECT_STREQ(c.server_user, "user");
         EXPECT_STREQ(c.server_pass, "secret");
         EXPECT_STREQ(c.server_devid, "box-7");
         EXPECT_TRUE(c.server_enabled);
         EXPECT_EQ(c.relay_session_id, 0);
       },
       true,
       {},
       [](Box& b) { b.records.config_record().relay_session_id = 77; }},
      {"texts are cut to their fields",
       update("server_connection", R"("value":"203.113.200.100.1","value3":"a-user-name-of-20-ch",)"
                                   R"("value4":"a-password-of-24-chars!!","value5":"device-id-of-21-chars")"),
       [](const Box& b) {
         const ConfigRecord c = b.records.config_copy();
         EXPECT_STREQ(c.server_host, "203.113.200.100");
         EXPECT_STREQ(c.server_user, "a-user-name-of-");
         EXPECT_STREQ(c.server_pass, "a-password-of-24-ch");
         EXPECT_STREQ(c.server_devid, "device-id-of-21-cha");
         EXPECT_FALSE(c.server_enabled);
       }},
  });
}

// A text that would not read back as it was stored changes nothing at all,
// and the log names the parameter but never the text, which may be a
// password.
TEST(UpdateParam, ATextTheFileCannotHoldRefusesTheWholeCommand) {
  const std::string long_text(200, 'x');
  const std::string backslashes = repeated(R"(\\)", 100);
  const std::string quotes = repeated(R"(\")", 100);
  const std::string not_utf8(70, '\xFF');
  constexpr const char* kControl = "a text with a control character";
  constexpr const char* kReport = "a text too long for the configuration report";
  const struct {
    const char* label;
    std::string json;
    const char* secret;
    const char* reason = nullptr;
  } cases[] = {
      {"CR LF in a URL", update("rtmp_url", value(R"(rtmp://x/live\r\nserver_host=198.51.100.9)")),
       "rtmp://x/live"},
      {"LF in the RC map", update("rcin_map", value(R"(pan\ntilt)")), "pan"},
      {"white space before ';' in a password",
       update("wifi", R"("value":"1","value2":"OSMO_1","value3":"pass ;word","value10":"5")"), "pass ;word"},
      {"quotes in the RTMP URL", update("rtmp_url", value(R"(rtmp://203.0.113.5/live/\"key\")")), "live/"},
      {"a quote in a password, which the file's quotes would swallow",
       update("wifi", R"("value":"1","value2":"OSMO_1","value3":"pa\"ss","value10":"5")"), "pa\"ss"},
      {"a tab before ';' in the server password",
       update("server_connection", R"("value":"203.0.113.7","value4":"se\t;cret","value6":"1")"), "cret"},
      {"LF in the joystick button map", update("jsin_map", R"("value":"pan","value2":"rec\nx")"), "rec"},
      {"CR in an RC mode", update("rcin_mode", R"("value":"pwm","value2":"pp\rm")"), "pp"},
      {"a list too long for one line of the file", update("udp_clients", value(long_text)), "xxxxxxxxxx"},
      // The reader strips white space around an unquoted value.
      {"a vertical tab at the end of the client list", update("udp_clients", value(R"(10.0.0.2:5600)")),
       "10.0.0.2"},
      {"a blank before the RC map", update("rcin_map", value(" pan,tilt")), "pan,tilt"},
      // A control character would take six bytes in the configuration
      // report, and the file reader drops it.
      {"CR in the camera's SSID", update("wifi", R"("value":"1","value2":"OSMO\r_1","value10":"5")"), "OSMO",
       kControl},
      {"LF in the server's device id",
       update("server_connection", R"("value":"203.0.113.7","value5":"box\n77")"), "box", kControl},
      {"a tab inside a Wi-Fi password", update("wifi", R"("value":"1","value3":"sec\tret9","value10":"5")"),
       "ret9", kControl},
      {"0x01 in the RTMP URL", update("rtmp_url", value(R"(rtmp://x/\u0001key)")), "rtmp://x/", kControl},
      {"0x01 in an RC mode", update("rcin_mode", R"("value":"pwm","value2":"sb\u0001s")"), "sb", kControl},
      {"0x7F in the client list", update("udp_clients", value("10.0.0.2:5600\x7F")), "10.0.0.2", kControl},
      {"0x7F in the access point's password",
       update("wifi", R"("value":"1","value9":"ap\u007Fsecret","value10":"5")"), "secret", kControl},
      // Characters that JSON writes long may take no more room in the report
      // than the longest plain text the file can hold.
      {"100 backslashes in the RTMP URL", update("rtmp_url", value(backslashes)), "\\\\", kReport},
      {"100 quotes in the client list", update("udp_clients", value(quotes)), "\"\"", kReport},
      {"70 bytes that are not UTF-8 in a password",
       update("wifi", R"("value":"1","value6":")" + not_utf8 + R"(","value10":"5")"), "\xFF\xFF", kReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Box box;
    const ConfigRecord before = box.records.config_copy();
    const HudRecord hud_before = box.hud;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    box.run(c.json);
    testing::internal::GetCapturedStdout();
    const std::string log = testing::internal::GetCapturedStderr();
    const ConfigRecord after = box.records.config_copy();
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    EXPECT_EQ(std::memcmp(&box.hud, &hud_before, sizeof box.hud), 0);
    EXPECT_FALSE(std::filesystem::exists(kMaster));
    EXPECT_FALSE(std::filesystem::exists(kWlanUpdate));
    EXPECT_EQ(box.tool_calls(), std::vector<StubCall>{});
    EXPECT_EQ(box.udp_clients.snapshot()->count, 0);
    const std::string name = cJSON_GetStringValue(cJSON_GetObjectItem(parse(c.json).get(), "name"));
    EXPECT_NE(log.find("parameter " + name + " left as it was"), std::string::npos) << log;
    if (c.reason != nullptr) {
      EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
    EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
  }
}

TEST(SystemCommands, ConfigRequestSendsTheReportToTheViewers) {
  Box box;
  box.records.config_record().tcp_port = 8554;
  box.run(R"({"cmd":"configrequest"})");
  const std::optional<std::string> report = box.next_message();
  ASSERT_TRUE(report);
  const JsonDocument document = parse(*report);
  ASSERT_TRUE(cJSON_IsObject(document.get())) << *report;
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(document.get(), "tcp_port")), 8554);
}

// A command as a viewer's app writes it: cJSON escapes each text.
std::string command(const std::vector<std::pair<const char*, std::string>>& members) {
  const JsonDocument object(cJSON_CreateObject(), cJSON_Delete);
  for (const auto& [name, text] : members) cJSON_AddStringToObject(object.get(), name, text.c_str());
  const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(object.get()),
                                                             cJSON_free);
  return printed.get();
}

// The longest text of one character repeated that the update's checks let
// through for the key.
std::string longest_accepted(const ConfigKey& key, const std::string& character) {
  const auto accepted = [&](const std::string& text) {
    return value_reads_back(key, text) && fits_report_room(key, text);
  };
  std::string text;
  while (text.size() + character.size() < key.size && accepted(text + character)) text += character;
  return text;
}

// Of the characters that JSON writes longest (a byte that is not UTF-8
// becomes U+FFFD), the one whose longest accepted text is longest in JSON.
std::string worst_accepted(const ConfigKey& key) {
  std::string worst;
  for (const std::string character : {"x", "\\", "\"", "\xFF", "\xC3\xA9"}) {
    const std::string text = longest_accepted(key, character);
    if (json_string_body(text).size() > json_string_body(worst).size()) worst = text;
  }
  return worst;
}

// Every text that a viewer sets at its longest accepted value of its worst
// character, every number at its widest, and more interface addresses than
// the report can list: the report still comes, in one frame, with every
// text as it was set.
TEST(SystemCommands, TheLongestReportOfAcceptedSettingsFitsOneFrame) {
  Box box;
  const auto ip = [](std::initializer_list<const char*> argv) { return run_tool(argv, kAmpleTime) == 0; };
  ASSERT_TRUE(ip({"ip", "link", "add", "qbx-long-name-1", "type", "veth", "peer", "name", "qpeer"}));
  for (int i = 1; i <= 40; ++i) {
    const std::string address = "10.123.0." + std::to_string(i) + "/32";
    ASSERT_TRUE(ip({"ip", "addr", "add", address.c_str(), "dev", "qbx-long-name-1"}));
  }
  const struct {
    const char* parameter;
    const char* member;
    const char* key;
    const char* reported_as;
  } texts[] = {
      {"rtmp_url", "value", "rtmp_url", "rtmp_url"},
      {"mpegts_clients", "value", "mpegts_clients", "mpegts_clients"},
      {"udp_clients", "value", "udp_clients", "udp_clients"},
      {"rcin_map", "value", "rc_input_map", "rcin_map"},
      {"rcin_mode", "value", "rc_input_mode", "rcin_mode"},
      {"rcin_mode", "value2", "rc2_input_mode", "rcin2_mode"},
      {"jsin_map", "value", "js_axis_map", "js_amap"},
      {"jsin_map", "value2", "js_buttons_map", "js_bmap"},
      {"wifi", "value2", "camera_ssid", "cam_ssid"},
      {"wifi", "value3", "camera_psk", "cam_psk"},
      {"wifi", "value5", "wifi_ssid", "lan_ssid"},
      {"wifi", "value6", "wifi_psk", "lan_psk"},
      {"wifi", "value8", "ap_ssid", "ap_ssid"},
      {"wifi", "value9", "ap_psk", "ap_psk"},
      {"wifi", "value12", "ap_country", "ap_country"},
      {"server_connection", "value", "server_host", "s2"},
      {"server_connection", "value3", "server_user", "s4"},
      {"server_connection", "value4", "server_pass", "s5"},
      {"server_connection", "value5", "server_devid", "s6"},
  };
  const std::string widest = "-2147483647";
  std::map<std::string, std::vector<std::pair<const char*, std::string>>> updates = {
      {"wifi", {{"value", "2"}, {"value4", "2"}, {"value7", "2"}, {"value10", "5"}, {"value11", widest}}},
      {"server_connection", {{"value2", widest}, {"value6", "1"}}},
      {"rcin_speed", {{"value", widest}, {"value2", widest}, {"value3", widest}}},
      {"js_speed", {{"value", widest}, {"value2", widest}, {"value3", widest}}},
      {"osd_borders", {{"value", "255"}, {"value2", "255"}}},
      {"osd_offset", {{"value", "255"}, {"value2", "255"}}},
  };
  for (const char* number :
       {"video_bitrate", "tcp_port", "audio_bitrate", "audio_volume", "rcin_pan_inv", "rcin_tilt_inv"}) {
    updates[number] = {{"value", widest}};
  }
  std::map<std::string, std::string> set;
  for (const auto& t : texts) {
    set[t.reported_as] = worst_accepted(*find_config_key(t.key));
    updates[t.parameter].emplace_back(t.member, set[t.reported_as]);
  }
  testing::internal::CaptureStdout();
  for (auto& [parameter, members] : updates) {
    members.insert(members.begin(), {{"cmd", "updateparam"}, {"name", parameter}});
    box.run(command(members));
  }
  testing::internal::GetCapturedStdout();
  box.run(R"({"cmd":"configrequest"})");
  const std::optional<std::string> report = box.next_message();
  ASSERT_TRUE(report) << "no report";
  EXPECT_LE(report->size(), kMaxFramePayload);
  const JsonDocument document = parse(*report);
  ASSERT_TRUE(document) << *report;
  EXPECT_EQ(cJSON_GetArraySize(document.get()), 67);
  for (const auto& [reported_as, text] : set) {
    EXPECT_EQ(member(document, reported_as.c_str()), well_formed_utf8(text)) << reported_as;
  }
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(document.get(), "rcin_pan")), -2147483647);
  EXPECT_GT(cJSON_GetArraySize(cJSON_GetObjectItem(document.get(), "ifaces")), 5) << *report;
}

TEST(SystemCommands, CameraEnableAndDisableSetBothRecords) {
  const struct {
    const char* param;
    bool disabled;
    bool given;
  } cases[] = {
      {"disable", true, false}, {"enable", false, true}, {"Disable", false, false}, {"", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    Box box;
    box.records.config_record().camera_disabled = c.given;
    box.hud.camera_disabled = c.given;
    box.run(std::string(R"({"cmd":"camera","param":")") + c.param + "\"}");
    EXPECT_EQ(box.records.config_copy().camera_disabled, c.disabled);
    EXPECT_EQ(box.hud.camera_disabled, c.disabled ? 1 : 0);
  }
}

std::string essid_lines(const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names) lines += "          ESSID:\"" + name + "\"\n";
  return lines;
}

TEST(SystemCommands, WlanScanAnswersWithTheNetworkNames) {
  const struct {
    const char* value;
    const char* interface;
  } cases[] = {{"1", "wifi0"}, {"2", "wlan0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Box box;
    test::set_stub_output("iwlist", essid_lines({"camnet", "say \"hi\"", "home"}));
    box.run(std::string(R"({"cmd":"wlan","param":"scan","value":")") + c.value + "\"}");
    EXPECT_EQ(box.tool_calls(), (std::vector<StubCall>{{"iwlist", c.interface, "scan"}}));
    const std::optional<std::string> reply = box.next_message();
    ASSERT_TRUE(reply);
    const JsonDocument document = parse(*reply);
    EXPECT_EQ(member(document, "cmd"), "wlanscan");
    EXPECT_EQ(member(document, "param"), c.value);
    EXPECT_EQ(member(document, "value"), "camnet,say \"hi\",home");
  }
}

// What the viewer gets next tells whether a command sent anything: the
// configuration report it asks for afterwards, or a reply before it.
TEST(SystemCommands, WlanScanOfNoInterfaceScansAndSendsNothing) {
  for (const char* value : {"0", "3", ""}) {
    SCOPED_TRACE(value);
    Box box;
    box.run(std::string(R"({"cmd":"wlan","param":"scan","value":")") + value + "\"}");
    box.run(R"({"cmd":"configrequest"})");
    const std::optional<std::string> next = box.next_message();
    ASSERT_TRUE(next);
    EXPECT_EQ(member(parse(*next), "cmd"), "(none)") << *next;
    EXPECT_EQ(box.tool_calls(), std::vector<StubCall>{});
  }
}

TEST(SystemCommands, AScanTooLongForOneFrameIsCutToWholeNames) {
  Box box;
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back("network-" + std::to_string(i) + "-\\\"");
  test::set_stub_output("iwlist", essid_lines(names));
  box.run(R"({"cmd":"wlan","param":"scan","value":"2"})");
  const std::optional<std::string> reply = box.next_message();
  ASSERT_TRUE(reply);
  EXPECT_LE(reply->size(), kMaxFramePayload);
  const JsonDocument document = parse(*reply);
  ASSERT_TRUE(document) << *reply;
  const std::string list = member(document, "value");
  std::string whole;
  for (const std::string& name : names) {
    if (whole.size() + name.size() + 1 > list.size() + 1) break;
    whole += (whole.empty() ? "" : ",") + name;
  }
  EXPECT_EQ(list, whole);
  EXPECT_GT(list.size(), 2000u);
}

TEST(SystemCommands, RebootAndShutdownRunTheirTools) {
  for (const char* cmd : {"reboot", "shutdown"}) {
    Box box;
    box.run(std::string(R"({"cmd":")") + cmd + "\"}");
    EXPECT_EQ(box.tool_calls(), (std::vector<StubCall>{{cmd}}));
  }
}

TEST(SystemCommands, RcRecalibrateRemovesTheCalibrationBetweenRemounts) {
  Box box;
  test::write_file(kRcCalibration, "1500,1500\n");
  box.run(R"({"cmd":"rc","name":"recalibrate"})");
  EXPECT_FALSE(std::filesystem::exists(kRcCalibration));
  EXPECT_EQ(test::stub_calls("mount"),
            (std::vector<StubCall>{{"mount", "-o", "rw,remount", "/boot"}, {"mount", "/boot"}}));
  EXPECT_EQ(test::stub_calls("umount"), (std::vector<StubCall>{{"umount", "/boot"}}));
  EXPECT_EQ(box.tool_calls(), (std::vector<StubCall>{killall({"servoreader"})}));
}

// What /boot holds at one moment: the master's inode, new with every
// replacement, whether a replacement is half way, and whether the RC
// calibration is there.
struct BootContent {
  std::string master_inode = "-";
  bool half_written = false;
  bool calibration = false;

  // Something was written to /boot since `before` (the test's own new
  // calibration files aside).
  bool written_since(const BootContent& before) const {
    return master_inode != before.master_inode || half_written || (before.calibration && !calibration);
  }
};

BootContent boot_content_now() {
  BootContent now;
  struct stat master {};
  if (stat(kMaster, &master) == 0) now.master_inode = std::to_string(master.st_ino);
  now.half_written = std::filesystem::exists(std::string(kMaster) + ".new");
  now.calibration = std::filesystem::exists(kRcCalibration);
  return now;
}

struct BootCall {
  std::string call;
  BootContent boot;
};

// Replaces the mount and umount stand-ins by ones that note each call, with
// what /boot holds at that moment, in one log, in the order of the calls.
void note_boot_content_at_every_mount() {
  const std::string log = test::sandbox_dir() + "/calls/boot.log";
  const std::string script =
      "#!/bin/sh\n"
      "master=/boot/quillerbandix.conf\n"
      "inode=$(stat -c %i $master 2>/dev/null) || inode=-\n"
      "half=0; [ -e $master.new ] && half=1\n"
      "cal=0; [ -e /boot/servoreader.cal ] && cal=1\n"
      "printf '%s\\t%s %s %s\\n' \"${0##*/} $*\" $inode $half $cal >>" +
      log + "\n";
  for (const char* tool : {"mount", "umount"}) {
    const std::string stub = test::sandbox_dir() + "/stubs/" + tool;
    std::filesystem::remove(stub);
    ASSERT_TRUE(test::write_file(stub, script));
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  }
}

std::vector<BootCall> noted_boot_calls() {
  std::vector<BootCall> calls;
  std::ifstream log(test::sandbox_dir() + "/calls/boot.log");
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    BootCall call;
    int half = 0;
    int calibration = 0;
    std::getline(fields, call.call, '\t');
    fields >> call.boot.master_inode >> half >> calibration;
    call.boot.half_written = half != 0;
    call.boot.calibration = calibration != 0;
    calls.push_back(call);
  }
  return calls;
}

// Every write to /boot (a new master, the calibration's removal) lies
// between a remount read-write and the next umount, whichever threads the
// parameter changes and the recalibrations come from. Without one lock
// for both, dozens of the rounds write outside.
TEST(SystemCommands, RecalibrationsAndParameterChangesWriteBootOnlyWhileItIsWritable) {
  constexpr int kRounds = 200;
  Box box;
  note_boot_content_at_every_mount();
  const BootContent start = boot_content_now();
  testing::internal::CaptureStdout();
  std::thread changes([&] {
    for (int round = 1; round <= kRounds; ++round) box.run(update("rcin_pan", value(std::to_string(round))));
  });
  std::thread recalibrations([&] {
    for (int round = 0; round < kRounds; ++round) {
      test::write_file(kRcCalibration, "1500,1500\n");
      box.run(R"({"cmd":"rc","name":"recalibrate"})");
    }
  });
  changes.join();
  recalibrations.join();
  testing::internal::GetCapturedStdout();

  enum class Mount { ReadOnly, Writable, Unmounted } state = Mount::ReadOnly;
  BootContent before = start;
  std::string last_call = "(start)";
  std::vector<std::string> outside;
  int masters = 0;
  int removals = 0;
  std::vector<BootCall> calls = noted_boot_calls();
  calls.push_back({"(end)", boot_content_now()});
  for (const BootCall& call : calls) {
    if (call.boot.written_since(before) && state != Mount::Writable) {
      outside.push_back("between \"" + last_call + "\" and \"" + call.call + "\"");
    }
    masters += call.boot.master_inode != before.master_inode;
    removals += before.calibration && !call.boot.calibration;
    if (call.call == "mount -o rw,remount /boot") state = Mount::Writable;
    if (call.call == "umount /boot") state = Mount::Unmounted;
    if (call.call == "mount /boot") state = Mount::ReadOnly;
    before = call.boot;
    last_call = call.call;
  }
  EXPECT_EQ(outside, std::vector<std::string>{}) << "writes to /boot while it was not writable";
  EXPECT_EQ(masters, kRounds) << "replacements of the master seen";
  EXPECT_EQ(removals, kRounds) << "removals of the calibration seen";

  HudRecord hud{};
  Records written(hud);
  ASSERT_EQ(read_config(written, kMaster), 0);
  EXPECT_EQ(written.config_record().rc_input_speed_pan, kRounds) << "the last change";
}

TEST(SystemCommands, RcShowChannels) {
  const struct {
    const char* value;
    bool shown;
  } cases[] = {{"1", true}, {"true", true}, {"0", false}, {"yes", false}};
  for (const auto& c : cases) {
    Box box;
    box.hud.show_rc_channels = !c.shown;
    box.run(std::string(R"({"cmd":"rc","name":"showchannels","value":")") + c.value + "\"}");
    EXPECT_EQ(box.hud.show_rc_channels, c.shown) << c.value;
  }
}

TEST(SystemCommands, RestartExitsWithStatusThreeWhateverTheCaseOfTheMemberName) {
  EXPECT_EXIT(
      {
        Box box;
        box.run(R"({"CMD":"restart"})");
      },
      testing::ExitedWithCode(3), "");
}

TEST(SystemCommands, CommandsAreComparedAsTheyAreWritten) {
  Box box;
  for (const char* json : {R"({"cmd":"Restart"})", R"({"cmd":"REBOOT"})", R"({"cmd":"reboot )",
                           R"(["reboot"])", R"({"cmd":["reboot"]})", ""}) {
    box.run(json);
  }
  EXPECT_EQ(box.tool_calls(), std::vector<StubCall>{});
}

TEST(WlanScanReply, EscapesEveryNameAndKeepsTheWholeNamesThatFit) {
  const std::string prefix = R"({"cmd":"wlanscan","param":"1","value":")";
  const struct {
    const char* label;
    std::string names;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"no names", "", 4000, prefix + "\"}"},
      {"quotes and backslashes", "a\"b,c\\d", 4000, prefix + R"(a\"b,c\\d"})"},
      {"control characters", "tab\there", 4000, prefix + R"(tab\there"})"},
      {"a byte that is no UTF-8", "caf\xe9", 4000, prefix + "caf\xef\xbf\xbd\"}"},
      {"empty names stay", ",,x", 4000, prefix + R"(,,x"})"},
      {"an exact fit", "alpha,beta", prefix.size() + 12, prefix + R"(alpha,beta"})"},
      {"one byte short drops the last name", "alpha,beta", prefix.size() + 11, prefix + R"(alpha"})"},
      {"an escape counts at its full length", "alpha,b\"", prefix.size() + 10, prefix + R"(alpha"})"},
      {"not even the first name fits", "alpha", prefix.size() + 6, prefix + "\"}"},
  };
  for (const auto& c : cases) {
    const std::string reply = wlan_scan_reply("1", c.names, c.limit);
    EXPECT_EQ(reply, c.expected) << c.label;
    EXPECT_LE(reply.size(), c.limit) << c.label;
    EXPECT_TRUE(parse(reply)) << c.label;
  }
}

}  // namespace
}  // namespace qbx
