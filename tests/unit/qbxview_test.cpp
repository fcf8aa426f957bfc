// The viewer tool's parts: the status message decoder, the output lines, the
// command frames, the sequence tracker, the datagram classes and the command
// line.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qbxview/box_commands.h"
#include "tools/qbxview/incoming_datagram.h"
#include "tools/qbxview/options.h"
#include "tools/qbxview/output_lines.h"
#include "tools/qbxview/sequence_tracker.h"
#include "tools/qbxview/status_decoder.h"
#include "tools/qbxview/traffic_stats.h"

namespace qbx::qbxview {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// `text` in a zero-padded field of `size` bytes.
Bytes text_field(std::string_view text, std::size_t size) {
  Bytes field = text_bytes(text);
  field.resize(size, 0);
  return field;
}

Bytes le16(int value) {
  const auto word = static_cast<std::uint16_t>(value);
  return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

Bytes le16_list(const std::vector<std::int64_t>& values) {
  Bytes bytes;
  for (const std::int64_t value : values) bytes = bytes + le16(static_cast<int>(value));
  return bytes;
}

std::string text_line(const Bytes& payload) {
  return fields_line(decode_status_message(payload).fields, OutputFormat::Text);
}

std::string json_line(const Bytes& payload) {
  return fields_line(decode_status_message(payload).fields, OutputFormat::Json);
}

const FieldValue* find_field(const Fields& fields, std::string_view name) {
  for (const Field& field : fields) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

// The 12-byte header of every frame the tool sends, then the payload.
Bytes viewer_frame(const Bytes& payload) {
  return Bytes{'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} + payload;
}

struct LineCase {
  const char* name;
  Bytes payload;
  std::string line;
};

TEST(StatusDecoder, DecodesEachMessageTypeIntoNamedFields) {
  const LineCase cases[] = {
      {"0 gimbal attitude", Bytes{0} + le16(10000) + le16(-200) + le16(300),
       "type=0 name=gimbal_attitude yaw_x100=10000 pitch_x100=-200 roll_x100=300"},
      {"1 aux report", Bytes{1} + le16(5) + le16(0x1234) + le16(0xFFFF),
       "type=1 name=aux_report aux_state=5 aux_value_12=4660 aux_value_25=65535"},
      {"2 camera settings",
       Bytes{2, 31, 21, 2, 42, 0xF6, 34, 3, 5, 35} + le16(0x1234) + Bytes{0x3C, 0x80, 0x00, 67, 16} +
           le16(280) + Bytes{1, 43, 0x01, 0x02, 0x03, 23, 4, 1} + le16(12) + le16(12345),
       "type=2 name=camera_settings cam_setting_31=31 cam_setting_21=21 cam_setting_38=2 cam_setting_42=42 "
       "ev_compensation_x10=-10 cam_setting_34=34 video_format_a=3 video_format_b=5 cam_setting_35=35 "
       "cam_setting_54=4660 shutter_code=32828 shutter=\"1/60\" cam_setting_67=67 cam_setting_16=16 "
       "aperture_x100=280 cam_setting_66=1 cam_setting_43=43 cam_setting_51=197121 cam_setting_23=23 "
       "shot_mode=4 shot_submode=1 shot_param_a=12 shot_param_b=12345"},
      {"3 camera setting", Bytes{3, 100, 0, 0, 0, 0, 0}, "type=3 name=camera_setting cam_setting_100=100"},
      {"5 video link up", Bytes{5, 1, 2, 0, 0, 0, 0}, "type=5 name=link_status link=video state=up"},
      {"5 data link down", Bytes{5, 0, 0, 0, 0, 0, 0}, "type=5 name=link_status link=data state=down"},
      {"5 camera disabled", Bytes{5, 1, 3, 0, 0, 0, 0}, "type=5 name=link_status link=video state=disabled"},
      {"5 unknown codes", Bytes{5, 7, 9, 0, 0, 0, 0}, "type=5 name=link_status link=7 state=9"},
      {"6 box state", Bytes{6, 0x15, 3, 0x12, 0x02, 0xA5, 0},
       "type=6 name=box_state always_one=1 access_point=0 hdmi=1 internet=0 camera_connected=1 "
       "camera_disabled=0 restart=0 power=0 viewers=3 udp=0 rtmp=1 mpegts=0 tcp=0 rtsp=1 focus_assistant=0 "
       "onboard_recording=1 rc_input_state=165"},
      {"7 camera status",
       Bytes{7, 1, 0x80, 0x01, 0x00, 0x00, 0x80, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF} + le16(3000) +
           Bytes{0x10, 0x27, 0, 0, 0x01, 0x08, 0x44},
       "type=7 name=camera_status camera_work_mode=1 cam_status_11=128 recording=1 cam_status_20=2147483649 "
       "cam_status_24=2 cam_status_28=4294967295 cam_status_40=3000 cam_counter=10000 cam_status_42=1 "
       "cam_status_13=8 cam_status_44=68"},
      {"7 not recording when bits 7-6 are 11", Bytes{7, 0, 0xC0} + Bytes(21, 0),
       "type=7 name=camera_status camera_work_mode=0 cam_status_11=192 recording=0 cam_status_20=0 "
       "cam_status_24=0 cam_status_28=0 cam_status_40=0 cam_counter=0 cam_status_42=0 cam_status_13=0 "
       "cam_status_44=0"},
      {"8 gimbal mode", Bytes{8, 1, 0, 0, 0, 0, 0}, "type=8 name=gimbal_mode gimbal_mode_zero=1"},
      {"9 camera link", Bytes{9, 50, 70, 0xC4} + le16(5745) + text_field("camnet", 20) + Bytes{0},
       "type=9 name=camera_link quality=50 quality_max=70 signal=-60 frequency=5745 ssid=\"camnet\""},
      {"9 longest ssid", Bytes{9, 0, 0, 0} + le16(2412) + text_field("abcdefghijklmnopqrs", 20) + Bytes{0},
       "type=9 name=camera_link quality=0 quality_max=0 signal=0 frequency=2412 "
       "ssid=\"abcdefghijklmnopqrs\""},
      {"9 ssid with quote, backslash and tab",
       Bytes{9, 0, 0, 0, 0, 0} + text_field("a\"b\\c\td", 20) + Bytes{0},
       "type=9 name=camera_link quality=0 quality_max=0 signal=0 frequency=0 ssid=\"a\\\"b\\\\c\\x09d\""},
      {"9 without a link", Bytes{9} + Bytes(26, 0),
       "type=9 name=camera_link quality=0 quality_max=0 signal=0 frequency=0 ssid=\"\""},
      {"10 raw gimbal", Bytes{10} + le16(-1) + le16(347) + le16(-32768),
       "type=10 name=gimbal_raw yaw_raw=-1 pitch_raw=347 roll_raw=-32768"},
      {"11 version", Bytes{11, 0, 21, 12, 0, 0, 0}, "type=11 name=version version=\"0.21.12\""},
      {"12 lens state", Bytes{12} + le16(2) + le16(55) + le16(-123),
       "type=12 name=lens_state autofocus=1 lens_flag_b=0 focus_percent=55 lens_factor_x100=-123"},
      {"13 focus point", Bytes{13} + le16(5000) + le16(-10000) + le16(2),
       "type=13 name=focus_point focus_x_x10000=5000 focus_y_x10000=-10000 manual_focus_assistant=0 "
       "autofocus_assistant=1"},
      {"16 lens report", Bytes{16, 9, 2, 0, 0, 0, 0},
       "type=16 name=lens_report lens_byte_32=9 previous_focus_mode=2"},
      {"17 short form", Bytes{17, 4, 0, 0, 0, 0, 0}, "type=17 name=joystick joystick_state=4"},
      {"17 full form",
       Bytes{17, 3, 7, 9, 0x01, 0x00, 0x00, 0x80, 16} + le16(-32768) + le16(32767) + Bytes(26, 0) + le16(-5),
       "type=17 name=joystick joystick_state=3 joystick_byte_2=7 joystick_byte_3=9 buttons=2147483649 "
       "axis_count=16 axes=-32768,32767,0,0,0,0,0,0,0,0,0,0,0,0,0,-5"},
      {"18 media file", Bytes{18, 12} + text_bytes("DJI_0001.MP4"),
       "type=18 name=media_file file=\"DJI_0001.MP4\""},
      {"18 no media file", Bytes{18, 0}, "type=18 name=media_file file=\"\""},
      {"json", text_bytes(R"({"cmd":"wlanscan","param":"2","value":"a,b"})"),
       R"(type=123 name=json json={"cmd":"wlanscan","param":"2","value":"a,b"})"},
      {"json with a terminator", text_bytes(R"({"ifaces":[]})") + Bytes{0},
       R"(type=123 name=json json={"ifaces":[]})"},
      {"json over two lines", text_bytes("{\"a\":1,\n\"b\":2}"), R"(type=123 name=json json={"a":1, "b":2})"},
  };
  for (const auto& c : cases) {
    const StatusMessage message = decode_status_message(c.payload);
    EXPECT_TRUE(message.decoded) << c.name;
    EXPECT_EQ(fields_line(message.fields, OutputFormat::Text), c.line) << c.name;
  }
}

TEST(StatusDecoder, NamesEachBoxStateBit) {
  struct Case {
    const char* field;
    std::size_t byte;
    std::uint8_t bit;
  };
  const Case cases[] = {
      {"always_one", 1, 0x01},
      {"access_point", 1, 0x02},
      {"hdmi", 1, 0x04},
      {"internet", 1, 0x08},
      {"camera_connected", 1, 0x10},
      {"camera_disabled", 1, 0x20},
      {"restart", 1, 0x40},
      {"power", 1, 0x80},
      {"udp", 3, 0x01},
      {"rtmp", 3, 0x02},
      {"mpegts", 3, 0x04},
      {"tcp", 3, 0x08},
      {"rtsp", 3, 0x10},
      {"focus_assistant", 4, 0x01},
      {"onboard_recording", 4, 0x02},
  };
  for (const auto& c : cases) {
    Bytes payload{6, 0, 0, 0, 0, 0, 0};
    payload[c.byte] = c.bit;
    const StatusMessage message = decode_status_message(payload);
    for (const Field& field : message.fields) {
      if (const bool* set = std::get_if<bool>(&field.value)) {
        EXPECT_EQ(*set, field.name == c.field) << "bit for " << c.field << ", field " << field.name;
      }
    }
    EXPECT_NE(find_field(message.fields, c.field), nullptr) << c.field;
  }
}

TEST(StatusDecoder, ListsHistogramBinsAndRcChannels) {
  std::vector<std::int64_t> bins;
  for (int i = 0; i < 64; ++i) bins.push_back(255 - 4 * i);
  std::vector<std::int64_t> channels;
  for (int i = 0; i < 32; ++i) channels.push_back(100 * i - 1600);
  const Bytes histogram = Bytes{14} + Bytes(bins.begin(), bins.end());
  const Bytes rc = Bytes{15, 2, 32} + le16_list(channels);

  const StatusMessage histogram_message = decode_status_message(histogram);
  ASSERT_TRUE(histogram_message.decoded);
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(*find_field(histogram_message.fields, "histogram")), bins);

  const StatusMessage rc_message = decode_status_message(rc);
  ASSERT_TRUE(rc_message.decoded);
  EXPECT_EQ(std::get<std::int64_t>(*find_field(rc_message.fields, "rc_input_state")), 2);
  EXPECT_EQ(std::get<std::int64_t>(*find_field(rc_message.fields, "channel_count")), 32);
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(*find_field(rc_message.fields, "channels")), channels);
}

TEST(StatusDecoder, SpellsShutterCodesAsTimes) {
  struct Case {
    std::uint32_t code;
    const char* shutter;
  };
  const Case cases[] = {
      {0x00001E, "30"},     {0x020003, "3.2"},    {0x050002, "2.5"},    {0x000001, "1"},
      {0x198001, "1/1.25"}, {0x438001, "1/1.67"}, {0x05800C, "1/12.5"}, {0x009F40, "1/8000"},
  };
  for (const auto& c : cases) {
    Bytes payload(31, 0);
    payload[0] = 2;
    for (std::size_t i = 0; i < 3; ++i) payload[12 + i] = static_cast<std::uint8_t>(c.code >> (8 * i));
    const StatusMessage message = decode_status_message(payload);
    const FieldValue* shutter = find_field(message.fields, "shutter");
    ASSERT_NE(shutter, nullptr) << c.shutter;
    EXPECT_EQ(std::get<std::string>(*shutter), c.shutter) << std::hex << c.code;
  }
}

TEST(StatusDecoder, ReportsUnknownTypesAndWrongLengthsWithTheirBytes) {
  const LineCase cases[] = {
      {"empty payload", {}, "name=empty error=\"no type byte\""},
      {"type 4", Bytes{4, 1, 2}, "type=4 name=unknown length=3 bytes=040102"},
      {"type 200", Bytes{200}, "type=200 name=unknown length=1 bytes=c8"},
      {"9 cut short", Bytes{9, 50, 70},
       "type=9 name=camera_link error=\"bad length, expected 27\" length=3 bytes=093246"},
      {"11 one byte long", Bytes{11, 0, 21, 12, 0, 0, 0, 0},
       "type=11 name=version error=\"bad length, expected 7\" length=8 bytes=0b00150c00000000"},
      {"17 of 8 bytes", Bytes{17, 0, 0, 0, 0, 0, 0, 0},
       "type=17 name=joystick error=\"bad length, expected 41 or 7\" length=8 bytes=1100000000000000"},
      {"18 longer than its count", Bytes{18, 1, 'a', 'b'},
       "type=18 name=media_file error=\"bad length, expected 2 + byte 1\" length=4 bytes=12016162"},
      {"18 without a count", Bytes{18},
       "type=18 name=media_file error=\"bad length, expected 2 + byte 1\" length=1 bytes=12"},
  };
  for (const auto& c : cases) {
    const StatusMessage message = decode_status_message(c.payload);
    EXPECT_FALSE(message.decoded) << c.name;
    EXPECT_EQ(fields_line(message.fields, OutputFormat::Text), c.line) << c.name;
  }
}

TEST(StatusDecoder, TakesEachFixedLengthTypeOnlyAtItsLength) {
  struct Case {
    std::uint8_t type;
    std::size_t length;
  };
  const Case cases[] = {{0, 7},  {1, 7},  {2, 31}, {3, 7},  {5, 7},  {6, 7},   {7, 24},  {8, 7},
                        {9, 27}, {10, 7}, {11, 7}, {12, 7}, {13, 7}, {14, 65}, {15, 67}, {16, 7}};
  for (const auto& c : cases) {
    for (std::size_t length = 1; length <= c.length + 1; ++length) {
      Bytes payload(length, 0xEE);
      payload[0] = c.type;
      const StatusMessage message = decode_status_message(payload);
      EXPECT_EQ(message.decoded, length == c.length) << "type " << int{c.type} << " length " << length;
      EXPECT_EQ(find_field(message.fields, "error") != nullptr, !message.decoded) << int{c.type};
    }
  }
}

// Whatever arrives, each message stays one line and each JSON line parses.
TEST(StatusDecoder, TurnsGarbageIntoOneValidLineEach) {
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 80);
  for (int round = 0; round < 3000; ++round) {
    Bytes payload(length(random));
    for (auto& b : payload) b = static_cast<std::uint8_t>(byte(random));
    if (!payload.empty() && round % 3 == 0) payload[0] = static_cast<std::uint8_t>(round / 3 % 20);
    if (!payload.empty() && round % 7 == 0) payload[0] = '{';
    const std::string text = text_line(payload);
    const std::string json = json_line(payload);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    cJSON* parsed = cJSON_Parse(json.c_str());
    EXPECT_TRUE(cJSON_IsObject(parsed)) << json;
    cJSON_Delete(parsed);
  }
}

TEST(OutputLines, PrintsEachKindOfValueAsTextAndAsJson) {
  struct Case {
    const char* name;
    Fields fields;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"numbers",
       {{"a", std::int64_t{-5}}, {"b", std::int64_t{4294967295}}},
       "a=-5 b=4294967295",
       R"({"a":-5,"b":4294967295})"},
      {"flags", {{"on", true}, {"off", false}}, "on=1 off=0", R"({"on":true,"off":false})"},
      {"text", {{"s", std::string("x \"y\" \\z\n")}}, R"(s="x \"y\" \\z\x0a")", R"({"s":"x \"y\" \\z\n"})"},
      {"word", {{"name", Word{"camera_link"}}}, "name=camera_link", R"({"name":"camera_link"})"},
      {"list", {{"l", std::vector<std::int64_t>{1, -2, 3}}}, "l=1,-2,3", R"({"l":[1,-2,3]})"},
      {"empty list", {{"l", std::vector<std::int64_t>{}}}, "l=", R"({"l":[]})"},
      {"json object",
       {{"json", RawJson{R"({"cmd":"x","n":[1]})"}}},
       R"(json={"cmd":"x","n":[1]})",
       R"({"json":{"cmd":"x","n":[1]}})"},
      {"json with trailing space",
       {{"json", RawJson{"{\"a\":1}\n"}}},
       "json={\"a\":1} ",
       R"({"json":{"a":1}})"},
      {"broken json", {{"json", RawJson{R"({"cmd":)"}}}, R"(json={"cmd":)", R"({"json":"{\"cmd\":"})"},
      {"json and more",
       {{"json", RawJson{R"({"a":1} {"b":2})"}}},
       R"(json={"a":1} {"b":2})",
       R"({"json":"{\"a\":1} {\"b\":2}"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fields_line(c.fields, OutputFormat::Text), c.text) << c.name;
    EXPECT_EQ(fields_line(c.fields, OutputFormat::Json), c.json) << c.name;
  }
}

TEST(OutputLines, PrintsEventsAsTextAndAsJson) {
  struct Case {
    const char* name;
    std::string (*line)(OutputFormat format);
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"registered", [](OutputFormat f) { return registered_line("127.0.0.1", 4242, Route::Direct, f); },
       "registered with 127.0.0.1:4242", R"({"event":"registered","host":"127.0.0.1","port":4242})"},
      {"registered through the relay",
       [](OutputFormat f) { return registered_line("10.0.0.9", 4243, Route::Relay, f); },
       "registered through relay server 10.0.0.9:4243",
       R"({"event":"registered","host":"10.0.0.9","port":4243,"relay":true})"},
      {"gap",
       [](OutputFormat f) {
         return sequence_line({SequenceEvent::Kind::Gap, 120, 125, 5}, f);
       },
       "gap: expected 120 got 125 (5 lost)", R"({"event":"gap","expected":120,"got":125,"lost":5})"},
      {"reordered",
       [](OutputFormat f) {
         return sequence_line({SequenceEvent::Kind::Reordered, 0, 121, 3}, f);
       },
       "reordered: got 121 after 124", R"({"event":"reordered","got":121,"after":124})"},
      {"step back",
       [](OutputFormat f) {
         return sequence_line({SequenceEvent::Kind::Back, 120, 3, 0}, f);
       },
       "sequence back: expected 120 got 3", R"({"event":"sequence_back","expected":120,"got":3})"},
      {"ignored",
       [](OutputFormat f) {
         return ignored_line("short frame", Bytes{0x42, 0x78, 0x78}, f);
       },
       "ignored: short frame (3 bytes: 427878)",
       R"({"event":"ignored","reason":"short frame","length":3,"bytes":"427878"})"},
      {"summary",
       [](OutputFormat f) {
         TrafficSummary summary;
         summary.status_messages = 3;
         summary.video_frames = 2;
         summary.video_bytes = 100;
         summary.audio_frames = 1;
         summary.audio_bytes = 10;
         summary.lost_frames = 5;
         summary.reordered_frames = 4;
         summary.ignored_datagrams = 6;
         return summary_line(summary, f);
       },
       "summary: status_messages=3 video_frames=2 video_bytes=100 audio_frames=1 audio_bytes=10 "
       "lost_frames=5 reordered_frames=4 ignored_datagrams=6",
       R"({"event":"summary","status_messages":3,"video_frames":2,"video_bytes":100,"audio_frames":1,)"
       R"("audio_bytes":10,"lost_frames":5,"reordered_frames":4,"ignored_datagrams":6})"},
      {"summary of an only-data viewer",
       [](OutputFormat f) {
         TrafficSummary summary;
         summary.status_messages = 3;
         summary.losses_counted = false;
         return summary_line(summary, f);
       },
       "summary: status_messages=3 video_frames=0 video_bytes=0 audio_frames=0 audio_bytes=0 "
       "lost_frames=unknown reordered_frames=unknown ignored_datagrams=0",
       R"({"event":"summary","status_messages":3,"video_frames":0,"video_bytes":0,"audio_frames":0,)"
       R"("audio_bytes":0,"lost_frames":"unknown","reordered_frames":"unknown","ignored_datagrams":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line(OutputFormat::Text), c.text) << c.name;
    EXPECT_EQ(c.line(OutputFormat::Json), c.json) << c.name;
  }
}

TEST(OutputLines, CutsTheHexOfLongIgnoredDatagrams) {
  std::string first_64_bytes;
  for (int i = 0; i < 64; ++i) first_64_bytes += "ab";
  EXPECT_EQ(ignored_line("not a frame", Bytes(100, 0xAB), OutputFormat::Text),
            "ignored: not a frame (100 bytes: " + first_64_bytes + "..)");
}

// --stats: a line once a period, with the traffic since the last line per
// second, however late the line comes, and the losses so far.
TEST(TrafficStats, GivesTheTrafficSinceTheLastLinePerSecond) {
  using std::chrono::milliseconds;
  const SteadyTime start{};
  TrafficStats stats(start);
  TrafficSummary summary;
  EXPECT_EQ(stats.next_line(), start + kStatsPeriod);
  EXPECT_FALSE(stats.take(summary, start + milliseconds(999)));

  summary.status_messages = 12;
  summary.video_frames = 30;
  summary.video_bytes = 300'000;
  summary.audio_frames = 50;
  summary.audio_bytes = 51'200;
  const auto first = stats.take(summary, start + milliseconds(1000));
  ASSERT_TRUE(first);
  EXPECT_EQ(
      stats_line(*first, summary, OutputFormat::Text),
      "stats: status_messages_per_s=12 video_frames_per_s=30 video_bytes_per_s=300000 audio_frames_per_s=50 "
      "audio_bytes_per_s=51200 lost_frames=0 reordered_frames=0");
  EXPECT_EQ(stats.next_line(), start + milliseconds(2000));

  // 2.5 s late: the next 75 frames, 25 a second, not 75.
  summary.video_frames += 75;
  summary.video_bytes += 750'000;
  summary.lost_frames = 4;
  summary.reordered_frames = 1;
  EXPECT_FALSE(stats.take(summary, start + milliseconds(1999)));
  const auto late = stats.take(summary, start + milliseconds(4000));
  ASSERT_TRUE(late);
  EXPECT_EQ(
      stats_line(*late, summary, OutputFormat::Json),
      R"({"event":"stats","status_messages_per_s":0,"video_frames_per_s":25,"video_bytes_per_s":250000,)"
      R"("audio_frames_per_s":0,"audio_bytes_per_s":0,"lost_frames":4,"reordered_frames":1})");
  EXPECT_EQ(stats.next_line(), start + milliseconds(5000));

  summary.losses_counted = false;
  const auto quiet = stats.take(summary, start + milliseconds(5000));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(stats_line(*quiet, summary, OutputFormat::Text),
            "stats: status_messages_per_s=0 video_frames_per_s=0 video_bytes_per_s=0 audio_frames_per_s=0 "
            "audio_bytes_per_s=0 lost_frames=unknown reordered_frames=unknown");
}

TEST(BoxCommands, FramesCarryTheHeaderAndTheExactPayload) {
  struct Case {
    const char* name;
    Bytes frame;
    Bytes expected;
  };
  const Case cases[] = {
      {"register for all channels", registration_frame(false), viewer_frame({0, 0})},
      {"register for data only", registration_frame(true), viewer_frame({0, 1})},
      {"unregister", unregistration_frame(), viewer_frame({1})},
      {"gimbal", command_frame(GimbalCommand{1, -300, 200}),
       viewer_frame({5, 1, 0xD4, 0xFE, 0xC8, 0x00, 0, 0})},
      {"gimbal at the limits", command_frame(GimbalCommand{255, -32768, 32767}),
       viewer_frame({5, 255, 0x00, 0x80, 0xFF, 0x7F, 0, 0})},
      {"local video on", command_frame(LocalVideoCommand{true}), viewer_frame({2, 1})},
      {"local video off", command_frame(LocalVideoCommand{false}), viewer_frame({2, 0})},
      {"json", command_frame(JsonCommand{R"({"cmd":"configrequest"})"}),
       viewer_frame(text_bytes(R"({"cmd":"configrequest"})"))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.frame, c.expected) << c.name;
}

// A frame of the box arriving at a time (ms from the start of the run).
struct Arrival {
  std::uint32_t sequence;
  int at_ms = 0;
};

// Feeds the arrivals to a tracker as the viewer does: each frame, then the
// holes that have been open for the whole window; last a settling at `end_ms`.
std::vector<std::string> tracked_lines(ViewerChannels channels, const std::vector<Arrival>& arrivals,
                                       int end_ms) {
  const SteadyTime start{};
  SequenceTracker tracker(channels, std::chrono::milliseconds(500));
  SequenceEvents events;
  for (const Arrival& arrival : arrivals) {
    const SteadyTime now = start + std::chrono::milliseconds(arrival.at_ms);
    tracker.observe(arrival.sequence, now, events);
    tracker.settle(now, events);
  }
  tracker.settle(start + std::chrono::milliseconds(end_ms), events);
  std::vector<std::string> lines;
  for (const SequenceEvent& event : events) lines.push_back(sequence_line(event, OutputFormat::Text));
  return lines;
}

TEST(SequenceTracker, TellsLostFramesFromLateOnesAndRestarts) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    int end_ms;
    std::vector<std::string> lines;
    ViewerChannels channels = ViewerChannels::All;
  };
  const Case cases[] = {
      {"consecutive", {{7}, {8}, {9}}, 1000, {}},
      {"any first number", {{123456}}, 1000, {}},
      {"gap still open for the whole window",
       {{118}, {119}, {125}, {126}},
       500,
       {"gap: expected 120 got 125 (5 lost)"}},
      {"gap not yet open for the whole window", {{118}, {119}, {125}, {126}}, 499, {}},
      {"reordered within the window",
       {{10}, {12}, {13}, {11, 499}, {14, 600}},
       1200,
       {"reordered: got 11 after 13"}},
      {"late past the window",
       {{10}, {12}, {13, 500}, {11, 600}, {14, 600}},
       1200,
       {"gap: expected 11 got 12 (1 lost)", "sequence back: expected 14 got 11"}},
      {"part of a gap late",
       {{1}, {5}, {3, 10}, {6, 20}},
       1000,
       {"reordered: got 3 after 5", "gap: expected 2 got 3 (1 lost)", "gap: expected 4 got 5 (1 lost)"}},
      {"gaps settle oldest first",
       {{1}, {3}, {6, 100}, {7, 100}},
       600,
       {"gap: expected 2 got 3 (1 lost)", "gap: expected 4 got 6 (2 lost)"}},
      {"wrap is consecutive", {{0xFFFFFFFE}, {0xFFFFFFFF}, {0}, {1}}, 1000, {}},
      {"gap across the wrap", {{0xFFFFFFFE}, {1}}, 1000, {"gap: expected 4294967295 got 1 (2 lost)"}},
      {"reordered across the wrap",
       {{0xFFFFFFFE}, {0}, {0xFFFFFFFF}, {1}},
       1000,
       {"reordered: got 4294967295 after 0"}},
      {"box restarted", {{500}, {501}, {0}, {1}, {2}}, 1000, {"sequence back: expected 502 got 0"}},
      {"box restarted with frames still missing",
       {{500}, {503}, {0}, {1}},
       1000,
       {"sequence back: expected 504 got 0"}},
      {"repeated frame", {{10}, {10}, {11}}, 1000, {"sequence back: expected 11 got 10"}},
      {"only data: the numbers skip the video",
       {{1}, {40}, {41}, {300}, {2}},
       1000,
       {},
       ViewerChannels::DataOnly},
  };
  for (const auto& c : cases) EXPECT_EQ(tracked_lines(c.channels, c.arrivals, c.end_ms), c.lines) << c.name;
}

// Every other frame lost, far more often than the window can settle: the
// oldest holes count as lost early instead of piling up.
TEST(SequenceTracker, KeepsABoundedNumberOfOpenHoles) {
  SequenceTracker tracker(ViewerChannels::All);
  SequenceEvents events;
  const SteadyTime now{};
  constexpr std::uint32_t kFrames = 100000;
  for (std::uint32_t sequence = 0; sequence < kFrames; sequence += 2) tracker.observe(sequence, now, events);
  EXPECT_GT(events.size(), 0u) << "nothing settled before the window elapsed";
  EXPECT_LT(events.size(), kFrames / 2 - 1);
  tracker.settle(now + kReorderWindow, events);
  std::uint64_t lost = 0;
  for (const SequenceEvent& event : events) lost += event.frames;
  EXPECT_EQ(lost, kFrames / 2 - 1);
}

TEST(IncomingDatagram, TellsRepliesFramesAndJunkApart) {
  const Bytes frame = Bytes{'B', 2, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x77, 0x00, 0, 0} + text_bytes("ab");
  const Bytes header_only = Bytes{'B', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

  EXPECT_TRUE(std::holds_alternative<RegistrationReply>(classify_datagram(Bytes{'B'})));

  const auto received = std::get<ReceivedFrame>(classify_datagram(frame));
  EXPECT_EQ(received.channel, 2);
  EXPECT_EQ(received.sequence, 0x04030201u);
  EXPECT_EQ(Bytes(received.payload.begin(), received.payload.end()), text_bytes("ab"));

  const auto empty = std::get<ReceivedFrame>(classify_datagram(header_only));
  EXPECT_EQ(empty.sequence, 0xFFFFFFFFu);
  EXPECT_TRUE(empty.payload.empty());

  const struct {
    Bytes bytes;
    std::string reason;
  } junk[] = {
      {{}, "empty datagram"},
      {{'X'}, "not a frame"},
      {text_bytes("[test]"), "not a frame"},
      {{'B', 0, 0, 0, 0}, "short frame"},
      {Bytes(11, 'B'), "short frame"},
  };
  for (const auto& j : junk) {
    const auto incoming = classify_datagram(j.bytes);
    ASSERT_TRUE(std::holds_alternative<IgnoredDatagram>(incoming)) << j.reason;
    EXPECT_EQ(std::get<IgnoredDatagram>(incoming).reason, j.reason);
  }
}

CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "qbxview");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(args.size()), argv.data());
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += arg + " ";
  return text;
}

std::vector<Bytes> command_frames(const Options& options) {
  std::vector<Bytes> frames;
  for (const BoxCommand& command : options.commands) frames.push_back(command_frame(command));
  return frames;
}

TEST(CommandLine, TakesEachOption) {
  struct Case {
    std::vector<std::string> args;
    void (*check)(const Options&);
  };
  const Case cases[] = {
      {{},
       [](const Options& o) {
         EXPECT_EQ(o.host, "127.0.0.1");
         EXPECT_EQ(o.port, 4242);
         EXPECT_FALSE(o.only_data);
         EXPECT_TRUE(o.register_viewer);
         EXPECT_EQ(o.format, OutputFormat::Text);
         EXPECT_TRUE(o.commands.empty());
         EXPECT_FALSE(o.count);
         EXPECT_FALSE(o.duration);
         EXPECT_FALSE(o.relay);
       }},
      {{"--relay", "192.0.2.10:4243"},
       [](const Options& o) {
         ASSERT_TRUE(o.relay);
         EXPECT_EQ(o.relay->host, "192.0.2.10");
         EXPECT_EQ(o.relay->port, 4243);
       }},
      {{"--host", "10.0.0.7", "--port", "65535", "--only-data", "--json"},
       [](const Options& o) {
         EXPECT_EQ(o.host, "10.0.0.7");
         EXPECT_EQ(o.port, 65535);
         EXPECT_TRUE(o.only_data);
         EXPECT_EQ(o.format, OutputFormat::Json);
       }},
      {{"--send", R"({"cmd":"x"})", "--gimbal", "1,-300,200", "--local-video", "off", "--local-video", "on"},
       [](const Options& o) {
         EXPECT_EQ(command_frames(o), (std::vector<Bytes>{command_frame(JsonCommand{R"({"cmd":"x"})"}),
                                                          command_frame(GimbalCommand{1, -300, 200}),
                                                          command_frame(LocalVideoCommand{false}),
                                                          command_frame(LocalVideoCommand{true})}));
       }},
      {{"--send", "{ \"cmd\" : \"configrequest\" }"},
       [](const Options& o) {
         EXPECT_EQ(command_frames(o),
                   std::vector<Bytes>{command_frame(JsonCommand{"{ \"cmd\" : \"configrequest\" }"})});
       }},
      {{"--count", "3", "--duration", "1.5", "--video", "v.h264", "--audio", "a.pcm"},
       [](const Options& o) {
         EXPECT_EQ(o.count, 3);
         EXPECT_EQ(o.duration, std::chrono::milliseconds(1500));
         EXPECT_EQ(o.video_path, "v.h264");
         EXPECT_EQ(o.audio_path, "a.pcm");
       }},
      {{"--no-register", "--gimbal", "0,0,0"}, [](const Options& o) { EXPECT_FALSE(o.register_viewer); }},
      {{"--send", "{\"value\":\"" + std::string(kMaxJsonCommand - 12, 'x') + "\"}"},
       [](const Options& o) { EXPECT_EQ(o.commands.size(), 1u); }},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    const Options* options = std::get_if<Options>(&line);
    ASSERT_NE(options, nullptr) << joined(c.args) << ": " << std::get<UsageError>(line).message;
    c.check(*options);
  }
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"--port", "1", "-h"})));
}

TEST(CommandLine, RejectsBadValuesAndCombinations) {
  const std::vector<std::string> cases[] = {
      {"--port", "0"},
      {"--port", "65536"},
      {"--port", "12x"},
      {"--port", ""},
      {"--port", "-1"},
      {"--port"},
      {"--host", "300.1.1.1"},
      {"--host", "box.local"},
      {"--host", ""},
      {"--send", "cmd=x"},
      {"--send", "[1]"},
      {"--send", R"({"cmd":"x"} trailing)"},
      {"--send", R"( {"cmd":"x"})"},
      {"--send", "{\"value\":\"" + std::string(kMaxJsonCommand - 11, 'x') + "\"}"},
      {"--gimbal", "1,2"},
      {"--gimbal", "1,2,3,4"},
      {"--gimbal", "256,0,0"},
      {"--gimbal", "1,32768,0"},
      {"--gimbal", "1,0,-32769"},
      {"--gimbal", "1,a,2"},
      {"--gimbal", "1,,2"},
      {"--local-video", "yes"},
      {"--local-video", "1"},
      {"--count", "0"},
      {"--count", "-1"},
      {"--count", "many"},
      {"--duration", "0"},
      {"--duration", "-1"},
      {"--duration", "abc"},
      {"--duration", "inf"},
      {"--duration", "nan"},
      {"--duration", "0.0001"},
      {"--video", ""},
      {"--audio", ""},
      {"--bogus"},
      {"-x"},
      {"extra"},
      {"--no-register"},
      {"--no-register", "--send", "{}", "--count", "1"},
      {"--no-register", "--send", "{}", "--duration", "1"},
      {"--no-register", "--send", "{}", "--video", "v"},
      {"--only-data", "--video", "v"},
      {"--only-data", "--audio", "a"},
      {"--relay", "192.0.2.10"},
      {"--relay", "192.0.2.10:0"},
      {"--relay", "relay.example:4243"},
      {"--relay", "192.0.2.10:4243", "--host", "127.0.0.1"},
      {"--port", "4242", "--relay", "192.0.2.10:4243"},
  };
  for (const auto& args : cases) {
    const CommandLine line = parse(args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(line)) << joined(args);
    EXPECT_FALSE(std::get<UsageError>(line).message.empty()) << joined(args);
  }
}

TEST(CommandLine, TakesStatsOnlyForAViewerThatRegisters) {
  const CommandLine plain = parse({});
  ASSERT_TRUE(std::holds_alternative<Options>(plain));
  EXPECT_FALSE(std::get<Options>(plain).stats);
  const CommandLine stats = parse({"--stats", "--json"});
  ASSERT_TRUE(std::holds_alternative<Options>(stats));
  EXPECT_TRUE(std::get<Options>(stats).stats);
  EXPECT_TRUE(std::holds_alternative<UsageError>(parse({"--no-register", "--send", "{}", "--stats"})));
  EXPECT_TRUE(std::holds_alternative<UsageError>(parse({"--stats=1"})));
}

}  // namespace
}  // namespace qbx::qbxview
