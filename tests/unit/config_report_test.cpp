#include "daemon/config/config_report.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/tool_runner.h"
#include "common/viewer_frame.h"
#include "daemon/config/config_keys.h"
#include "daemon/config/interface_list.h"
#include "daemon/config/utf8_text.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using JsonDocument = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

JsonDocument parse(std::string_view text) {
  return JsonDocument(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
}

// Every field of the report set, each number and text told apart from the others.
void fill_record(ConfigRecord& c) {
  c.udp_enabled = true;
  c.tcp_enabled = false;
  c.rtmp_enabled = true;
  c.rtsp_enabled = false;
  c.mpegts_enabled = true;
  copy_text(c.rtmp_url, "rtmp://live.example/app/key");
  c.tcp_port = 8554;
  copy_text(c.mpegts_clients, "10.0.0.5:3456");
  copy_text(c.udp_clients, "10.0.0.6:5600,10.0.0.7:5601");
  c.record_enabled = true;
  c.video_bitrate = 2500000;
  c.video_width = 1280;
  c.video_height = 720;
  c.video_transcode_enabled = true;
  c.disable_video_stream = false;
  c.video_hflip = true;
  c.video_vflip = false;
  c.audio_enabled = true;
  c.audio_bitrate = 64000;
  c.audio_volume = 85;
  c.audio_autogain = false;
  c.rc_input_enabled = true;
  copy_text(c.rc_input_mode, "sbus");
  copy_text(c.rc2_input_mode, "ppm");
  copy_text(c.rc_input_map, "1,2,3,4");
  c.rc_input_speed_pan = 55;
  c.rc_input_speed_tilt = 45;
  c.rc_input_inverse_pan = 1;
  c.rc_input_inverse_tilt = -1;
  c.rc_input_exp = true;
  c.rc_input_abs = false;
  c.joystick_enabled = true;
  copy_text(c.js_axis_map, "0,1");
  copy_text(c.js_buttons_map, "5,6,7");
  c.js_speed_pan = 33;
  c.js_speed_tilt = 22;
  c.hdmi_enabled = true;
  c.osd_border_width = 12;
  c.osd_border_height = 8;
  c.osd_top_offset = 200;
  c.osd_bottom_offset = 255;
  c.display_enabled = true;
  c.osd_enabled = false;
  c.hud_enabled = true;
  c.internal_camera_enabled = false;
  c.internal_camera_fullscreen = true;
  c.access_point_running = true;
  copy_text(c.ap_iface, "wifi0");
  copy_text(c.ap_ssid, "box-ap");
  copy_text(c.ap_psk, "ap-secret");
  c.ap_mode = 5;
  c.ap_channel = 36;
  copy_text(c.ap_country, "DE");
  copy_text(c.wifi_iface, "wlan0");
  copy_text(c.wifi_ssid, "home");
  copy_text(c.wifi_psk, "home-secret");
  copy_text(c.camera_iface, "wlan0");
  copy_text(c.camera_ssid, "OSMO_1234");
  copy_text(c.camera_psk, "12341234");
  copy_text(c.software_version, "0.21.12");
  c.server_enabled = true;
  copy_text(c.server_host, "203.0.113.7");
  c.server_port = -2147483647 - 1;
  copy_text(c.server_user, "user");
  copy_text(c.server_pass, "pass");
  copy_text(c.server_devid, "dev-42");
}

struct Member {
  const char* name;
  std::optional<double> number;
  const char* text;
};

// The report's members in their order, with the values of fill_record().
const std::vector<Member> kFilledMembers = {
    {"udp_en", 1, nullptr},
    {"tcp_en", 0, nullptr},
    {"rtmp_en", 1, nullptr},
    {"rtsp_en", 0, nullptr},
    {"mpegts_en", 1, nullptr},
    {"rtmp_url", {}, "rtmp://live.example/app/key"},
    {"tcp_port", 8554, nullptr},
    {"mpegts_clients", {}, "10.0.0.5:3456"},
    {"udp_clients", {}, "10.0.0.6:5600,10.0.0.7:5601"},
    {"rec_en", 1, nullptr},
    {"vbitrate", 2500000, nullptr},
    {"vw", 1280, nullptr},
    {"vh", 720, nullptr},
    {"vte", 1, nullptr},
    {"v_dis", 0, nullptr},
    {"v_hf", 1, nullptr},
    {"v_vf", 0, nullptr},
    {"audio_en", 1, nullptr},
    {"abitrate", 64000, nullptr},
    {"avol", 85, nullptr},
    {"again", 0, nullptr},
    {"rcin_en", 1, nullptr},
    {"rcin_mode", {}, "sbus"},
    {"rcin2_mode", {}, "ppm"},
    {"rcin_map", {}, "1,2,3,4"},
    {"rcin_pan", 55, nullptr},
    {"rcin_tilt", 45, nullptr},
    {"rcin_paninv", 1, nullptr},
    {"rcin_tiltinv", -1, nullptr},
    {"rcin_exp", 1, nullptr},
    {"rcin_abs", 0, nullptr},
    {"js_en", 1, nullptr},
    {"js_amap", {}, "0,1"},
    {"js_bmap", {}, "5,6,7"},
    {"js_pan", 33, nullptr},
    {"js_tilt", 22, nullptr},
    {"hdmistate", 1, nullptr},
    {"osdbrdw", 12, nullptr},
    {"osdbrdh", 8, nullptr},
    {"osdtof", 200, nullptr},
    {"osdbof", 255, nullptr},
    {"disp_en", 1, nullptr},
    {"osd_en", 0, nullptr},
    {"hud_en", 1, nullptr},
    {"ic_en", 0, nullptr},
    {"ic_fs", 1, nullptr},
    {"apstate", 1, nullptr},
    {"ap_iface", {}, "1"},
    {"ap_ssid", {}, "box-ap"},
    {"ap_psk", {}, "ap-secret"},
    {"ap_mode", 5, nullptr},
    {"ap_channel", 36, nullptr},
    {"ap_country", {}, "DE"},
    {"lan_iface", {}, "2"},
    {"lan_ssid", {}, "home"},
    {"lan_psk", {}, "home-secret"},
    {"cam_iface", {}, "2"},
    {"cam_ssid", {}, "OSMO_1234"},
    {"cam_psk", {}, "12341234"},
    {"version", {}, "0.21.12"},
    {"s1", 1, nullptr},
    {"s2", {}, "203.0.113.7"},
    {"s3", -2147483648.0, nullptr},
    {"s4", {}, "user"},
    {"s5", {}, "pass"},
    {"s6", {}, "dev-42"},
    {"ifaces", {}, nullptr},
};

class ConfigReportTest : public ::testing::Test {
 protected:
  void SetUp() override { test::sandbox_dir(); }

  std::string build() { return std::string(report_.build_config_report()); }

  HudRecord hud_{};
  Records records_{hud_};
  ConfigRecord& config_ = records_.config_record();
  ConfigReport report_{records_};
};

TEST_F(ConfigReportTest, HasEveryMemberInOrderWithTheRecordsValues) {
  fill_record(config_);
  const std::string text = build();
  const JsonDocument report = parse(text);
  ASSERT_TRUE(report) << text;
  ASSERT_EQ(kFilledMembers.size(), 67u);
  ASSERT_EQ(cJSON_GetArraySize(report.get()), 67) << text;
  const cJSON* member = report->child;
  for (const Member& expected : kFilledMembers) {
    ASSERT_NE(member, nullptr) << "missing from " << expected.name << " on";
    EXPECT_STREQ(member->string, expected.name);
    if (expected.number) {
      EXPECT_TRUE(cJSON_IsNumber(member)) << expected.name;
      EXPECT_EQ(cJSON_GetNumberValue(member), *expected.number) << expected.name;
    }
    if (expected.text != nullptr) {
      EXPECT_TRUE(cJSON_IsString(member)) << expected.name;
      EXPECT_STREQ(cJSON_GetStringValue(member), expected.text) << expected.name;
    }
    member = member->next;
  }
}

// One line of JSON without white space, as the viewer app reads it.
TEST_F(ConfigReportTest, IsOneCompactLineEndingWithTheInterfaces) {
  fill_record(config_);
  const std::string text = build();
  EXPECT_EQ(text.rfind(R"({"udp_en":1,"tcp_en":0,"rtmp_en":1,)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(,"s3":-2147483648,"s4":"user",)"), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of(" \n\r\t"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(R"(,"ifaces":[]})")) << text;
}

TEST_F(ConfigReportTest, EmptyRecordGivesZerosAndEmptyTexts) {
  const std::string text = build();
  const JsonDocument report = parse(text);
  ASSERT_TRUE(report) << text;
  EXPECT_EQ(cJSON_GetArraySize(report.get()), 67);
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(report.get(), "rtmp_url")), "");
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(report.get(), "ap_iface")), "0");
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(report.get(), "s3")), 0);
}

TEST_F(ConfigReportTest, InterfaceFieldsAreReportedAsTheirNumber) {
  struct Case {
    const char* iface;
    const char* number;
  };
  const Case cases[] = {{"wlan0", "2"}, {"wifi0", "1"}, {"", "0"},
                        {"wlan1", "0"}, {"WLAN0", "0"}, {"wlan0 ", "0"}};
  for (const Case& c : cases) {
    copy_text(config_.ap_iface, c.iface);
    copy_text(config_.wifi_iface, c.iface);
    copy_text(config_.camera_iface, c.iface);
    const std::string text = build();
    for (const char* member : {"ap_iface", "lan_iface", "cam_iface"}) {
      const std::string expected = std::string("\"") + member + "\":\"" + c.number + "\"";
      EXPECT_NE(text.find(expected), std::string::npos) << "'" << c.iface << "' " << text;
    }
  }
}

// Texts come from a file edited by hand or from viewers: whatever bytes they
// hold, the report stays JSON in UTF-8 and gives back what can be told.
TEST_F(ConfigReportTest, TextsAreEscapedAndKeptUtf8) {
  struct Case {
    const char* name;
    std::string field;
    std::string written;
    std::string parsed;
  };
  const Case cases[] = {
      {"quote", "rtmp://a/\"key\"", R"("rtmp://a/\"key\"")", "rtmp://a/\"key\""},
      {"backslash", "C:\\stream", R"("C:\\stream")", "C:\\stream"},
      {"line break and tab", "a\nb\tc", R"("a\nb\tc")", "a\nb\tc"},
      {"other control", std::string("a\x01z\x1f", 4), R"("a\u0001z\u001f")", std::string("a\x01z\x1f", 4)},
      {"UTF-8 kept", "Caf\xC3\xA9 \xF0\x9F\x8E\xA5", "\"Caf\xC3\xA9 \xF0\x9F\x8E\xA5\"",
       "Caf\xC3\xA9 \xF0\x9F\x8E\xA5"},
      {"Latin-1 byte", "Caf\xE9", "\"Caf\xEF\xBF\xBD\"", "Caf\xEF\xBF\xBD"},
      {"cut sequence", "ab\xE2\x82", "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\"", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"closing brace", "\"},\"x\":{", R"("\"},\"x\":{")", "\"},\"x\":{"},
  };
  for (const Case& c : cases) {
    copy_text(config_.rtmp_url, c.field);
    copy_text(config_.wifi_ssid, c.field);
    const std::string text = build();
    EXPECT_EQ(well_formed_utf8(text), text) << c.name;
    EXPECT_NE(text.find("\"rtmp_url\":" + c.written + ","), std::string::npos) << c.name << ": " << text;
    const JsonDocument report = parse(text);
    ASSERT_TRUE(report) << c.name << ": " << text;
    EXPECT_EQ(cJSON_GetArraySize(report.get()), 67) << c.name;
    for (const char* member : {"rtmp_url", "lan_ssid"}) {
      const char* value = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(report.get(), member));
      ASSERT_NE(value, nullptr) << c.name << " " << member;
      EXPECT_EQ(std::string(value), c.parsed) << c.name << " " << member;
    }
  }
}

template <std::size_t N>
void fill_whole(char (&field)[N], char byte) {
  std::memset(field, byte, N);
}

// Every number as wide as the report can write it.
void widen_numbers(ConfigRecord& c) {
  for (const ConfigKey& key : config_keys()) {
    char* field = reinterpret_cast<char*>(&c) + key.offset;
    const std::int32_t widest = std::numeric_limits<std::int32_t>::min();
    if (key.rule == ConfigRule::I32) std::memcpy(field, &widest, sizeof widest);
    if (key.rule == ConfigRule::U8) *field = static_cast<char>(0xFF);
    if (key.rule == ConfigRule::Bool) *field = 1;
  }
  c.access_point_running = true;
}

// Every text field full to its last byte, with no terminator, as no reader
// or viewer leaves it: the settings that fill the frame the most.
void fill_every_text(ConfigRecord& c, char byte) {
  for (auto* field : {c.rtmp_url, c.mpegts_clients, c.udp_clients, c.ap_ssid, c.ap_psk, c.wifi_ssid,
                      c.wifi_psk, c.camera_ssid, c.camera_psk}) {
    std::memset(field, byte, 256);
  }
  fill_whole(c.rc_input_map, byte);
  fill_whole(c.js_axis_map, byte);
  fill_whole(c.js_buttons_map, byte);
  fill_whole(c.rc_input_mode, byte);
  fill_whole(c.rc2_input_mode, byte);
  fill_whole(c.ap_iface, byte);
  fill_whole(c.ap_country, byte);
  fill_whole(c.wifi_iface, byte);
  fill_whole(c.camera_iface, byte);
  fill_whole(c.software_version, byte);
  fill_whole(c.server_host, byte);
  fill_whole(c.server_user, byte);
  fill_whole(c.server_pass, byte);
  fill_whole(c.server_devid, byte);
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// Texts far beyond their room, of the bytes that JSON writes longest, and
// every number at its widest: each text is cut to its room between
// characters, and the whole report fits one viewer frame.
TEST_F(ConfigReportTest, LargestTextsAreCutToTheirRoomAndTheReportFitsOneFrame) {
  widen_numbers(config_);
  for (const char byte : {'\x01', '\xFF', '"', 'x'}) {
    fill_every_text(config_, byte);
    const std::string text = build();
    EXPECT_LE(text.size(), kMaxFramePayload) << int(byte);
    ASSERT_TRUE(text.ends_with(R"(,"ifaces":[]})")) << int(byte) << ": " << text.size() << " bytes";
    const JsonDocument report = parse(text);
    ASSERT_TRUE(report) << int(byte);
    EXPECT_EQ(cJSON_GetArraySize(report.get()), 67);
    const std::string character = well_formed_utf8(std::string(1, byte));
    const struct {
      const char* member;
      const char* key;
    } texts[] = {{"js_bmap", "js_buttons_map"}, {"ap_psk", "ap_psk"}, {"s4", "server_user"}};
    for (const auto& t : texts) {
      const char* value = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(report.get(), t.member));
      ASSERT_NE(value, nullptr) << t.member;
      const std::size_t room = report_room(*find_config_key(t.key));
      EXPECT_EQ(value, repeated(character, room / json_string_body(character).size()))
          << int(byte) << " " << t.member;
    }
  }
}

// A second build starts from a clear buffer: a shorter report leaves no
// tail of the longer one before it.
TEST_F(ConfigReportTest, ShorterReportLeavesNothingOfTheLastOne) {
  fill_whole(config_.rc_input_map, 'x');
  const std::size_t longer = build().size();
  config_.rc_input_map[0] = '\0';
  const std::string_view shorter = report_.build_config_report();
  ASSERT_LT(shorter.size(), longer);
  EXPECT_TRUE(parse(shorter));
  EXPECT_EQ(shorter.data()[shorter.size() + 1], '\0');
}

// The interface list from a list of addresses as the system gives it.
class InterfaceListTest : public ::testing::Test {
 protected:
  void add_ipv4(const char* name, const char* address) {
    sockaddr_in& ipv4 = ipv4_addresses_.emplace_back();
    ipv4.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, address, &ipv4.sin_addr), 1) << address;
    add(name, reinterpret_cast<sockaddr*>(&ipv4));
  }
  void add_ipv6(const char* name) {
    sockaddr_in6& ipv6 = ipv6_addresses_.emplace_back();
    ipv6.sin6_family = AF_INET6;
    add(name, reinterpret_cast<sockaddr*>(&ipv6));
  }
  void add(const char* name, sockaddr* address) {
    ifaddrs& entry = entries_.emplace_back();
    entry.ifa_name = const_cast<char*>(names_.emplace_back(name).c_str());
    entry.ifa_addr = address;
    if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &entry;
  }
  std::string text() const { return interface_list_text(entries_.empty() ? nullptr : &entries_.front()); }

 private:
  std::deque<std::string> names_;
  std::deque<sockaddr_in> ipv4_addresses_;
  std::deque<sockaddr_in6> ipv6_addresses_;
  std::deque<ifaddrs> entries_;
};

TEST_F(InterfaceListTest, ListsIpv4AddressesButLoopbackInTheSystemsOrder) {
  add_ipv4("lo", "127.0.0.1");
  add_ipv4("eth0", "10.1.2.3");
  add_ipv6("eth0");
  add("wlan0", nullptr);
  add_ipv4("wlan0", "192.168.4.1");
  add_ipv4("eth0", "10.1.2.4");
  add_ipv4("lo0", "127.0.0.2");
  EXPECT_EQ(text(), R"({"name":"eth0","addr":"10.1.2.3"},{"name":"wlan0","addr":"192.168.4.1"},)"
                    R"({"name":"eth0","addr":"10.1.2.4"},{"name":"lo0","addr":"127.0.0.2"})");
}

TEST_F(InterfaceListTest, NoAddressesGiveAnEmptyList) {
  EXPECT_EQ(text(), "");
  add_ipv4("lo", "127.0.0.1");
  add_ipv6("eth0");
  EXPECT_EQ(text(), "");
}

TEST_F(InterfaceListTest, NamesAreEscaped) {
  add_ipv4("a\"b\\c", "10.0.0.1");
  add_ipv4("d\x01\xFF", "10.0.0.2");
  EXPECT_EQ(text(),
            "{\"name\":\"a\\\"b\\\\c\",\"addr\":\"10.0.0.1\"},"
            "{\"name\":\"d\\u0001\xEF\xBF\xBD\",\"addr\":\"10.0.0.2\"}");
}

// The report's rooms are counted in what cJSON writes.
TEST(JsonBody, SizeIsWhatTheJsonWriterWrites) {
  std::vector<std::string> texts = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xA5", "a\"b\\c\x01\x1F\x7F"};
  for (int byte = 0x01; byte < 0x80; ++byte) texts.emplace_back(1, static_cast<char>(byte));
  for (const std::string& text : texts) {
    EXPECT_EQ(json_body_size(text), json_string_body(text).size()) << json_string_body(text);
  }
}

TEST(JsonBody, ATextIsCutBetweenCharactersToItsRoom) {
  const struct {
    std::string text;
    std::size_t room;
    std::string within;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"a\"b", 2, "a"},
      {"a\"b", 3, "a\""},
      {"a\\", 2, "a"},
      {"a\x01", 6, "a"},
      {"a\x01", 7, "a\x01"},
      {"a\xC3\xA9", 2, "a"},
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xF0\x9F\x8E\xA5z", 3, ""},
      {"\xF0\x9F\x8E\xA5z", 4, "\xF0\x9F\x8E\xA5"},
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_body_within(c.text, c.room), c.within) << json_string_body(c.text) << " in " << c.room;
  }
}

// 50 addresses do not fit: the list holds whole objects only, within the
// array's buffer, and one short enough for the room left still comes in.
TEST_F(InterfaceListTest, ObjectsThatDoNotFitAreLeftOut) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 50; ++i) addresses.push_back("10.0.100." + std::to_string(100 + i));
  for (const std::string& address : addresses) add_ipv4("interface-long1", address.c_str());
  add_ipv4("s", "1.1.1.1");
  const std::string list = text();
  EXPECT_LT(list.size(), kInterfaceListCapacity);
  const JsonDocument array = parse("[" + list + "]");
  ASSERT_TRUE(array) << list;
  const int objects = cJSON_GetArraySize(array.get());
  EXPECT_GT(objects, 10);
  const cJSON* last = cJSON_GetArrayItem(array.get(), objects - 1);
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(last, "name")), "s") << list;
  EXPECT_GT(list.size() + std::strlen(R"(,{"name":"interface-long1","addr":"10.0.100.149"})"),
            kInterfaceListCapacity - 1)
      << "no room was left for one more";
}

// The box's own addresses, from the sandbox's network namespace.
class BoxInterfacesTest : public ConfigReportTest {
 protected:
  static bool ip(std::initializer_list<const char*> argv) {
    return run_tool(argv, std::chrono::seconds(10)) == 0;
  }
};

TEST_F(BoxInterfacesTest, LoopbackAloneGivesAnEmptyArray) {
  EXPECT_EQ(list_interfaces(), "");
  EXPECT_TRUE(build().ends_with(R"(,"ifaces":[]})"));
}

TEST_F(BoxInterfacesTest, ReportsTheCameraLinksAddress) {
  test::CameraRig rig;
  ASSERT_TRUE(rig.ready());
  const std::string text = build();
  EXPECT_TRUE(text.ends_with(R"(,"ifaces":[{"name":"qbxcam0","addr":"192.168.1.20"}]})")) << text;
  EXPECT_TRUE(parse(text));
}

// Settings at their longest leave the interface list only part of the
// frame: it holds the whole objects that fit the rest, and the report stays
// within the frame.
TEST_F(BoxInterfacesTest, InterfacesGetTheRoomTheSettingsLeaveInTheFrame) {
  ASSERT_TRUE(ip({"ip", "link", "add", "qbx-long-name-1", "type", "veth", "peer", "name", "qpeer"}));
  constexpr int kAddresses = 60;
  for (int i = 1; i <= kAddresses; ++i) {
    const std::string address = "10.123.0." + std::to_string(i) + "/32";
    ASSERT_TRUE(ip({"ip", "addr", "add", address.c_str(), "dev", "qbx-long-name-1"}));
  }
  const auto listed = [this] {
    const std::string text = build();
    const JsonDocument report = parse(text);
    EXPECT_TRUE(report) << text;
    EXPECT_LE(text.size(), kMaxFramePayload);
    return report ? cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(report.get(), "ifaces")) : -1;
  };
  const int beside_empty_settings = listed();
  EXPECT_GT(beside_empty_settings, 10);
  EXPECT_LT(beside_empty_settings, kAddresses) << "the list's own buffer holds fewer";
  widen_numbers(config_);
  fill_every_text(config_, 'x');
  const int beside_longest_settings = listed();
  EXPECT_GT(beside_longest_settings, 5);
  EXPECT_LT(beside_longest_settings, beside_empty_settings);
  const std::string text = build();
  const std::size_t one_more = std::strlen(R"(,{"name":"qbx-long-name-1","addr":"10.123.0.60"})");
  EXPECT_GT(text.size() + one_more, kMaxFramePayload) << "no room was left for one more";
}

TEST_F(BoxInterfacesTest, InterfaceNameWithAQuoteKeepsTheReportValid) {
  ASSERT_TRUE(ip({"ip", "link", "add", "q\"x", "type", "veth", "peer", "name", "qpeer"}));
  ASSERT_TRUE(ip({"ip", "addr", "add", "10.9.8.7/32", "dev", "q\"x"}));
  ASSERT_TRUE(ip({"ip", "addr", "add", "10.9.8.8/32", "dev", "q\"x"}));
  const std::string text = build();
  const JsonDocument report = parse(text);
  ASSERT_TRUE(report) << text;
  const cJSON* ifaces = cJSON_GetObjectItemCaseSensitive(report.get(), "ifaces");
  ASSERT_EQ(cJSON_GetArraySize(ifaces), 2) << text;
  for (int i = 0; i < 2; ++i) {
    const cJSON* object = cJSON_GetArrayItem(ifaces, i);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(object, "name")), "q\"x");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(object, "addr")),
                 i == 0 ? "10.9.8.7" : "10.9.8.8");
  }
}

}  // namespace
}  // namespace qbx
