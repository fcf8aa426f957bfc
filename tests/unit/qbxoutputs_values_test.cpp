// What qbxoutputs lets into a gst-launch-1.0 pipeline from the settings:
// hostile texts are refused, good ones go in whole as one quoted property,
// and the pipelines it builds are ones GStreamer's own parser takes.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "box/qbxoutputs/output_plans.h"
#include "box/qbxoutputs/pipeline_values.h"
#include "box/qbxoutputs/pipelines.h"

namespace qbx::outputs {
namespace {

struct TextCase {
  const char* name;
  std::string text;
};

void PrintTo(const TextCase& row, std::ostream* out) {
  *out << row.name;
}

std::string case_name(const ::testing::TestParamInfo<TextCase>& info) {
  return info.param.name;
}

std::string clients(int count) {
  std::string list;
  for (int i = 1; i <= count; ++i) list += (i > 1 ? ",10.0.0." : "10.0.0.") + std::to_string(i) + ":5000";
  return list;
}

class HostileRtmpUrl : public ::testing::TestWithParam<TextCase> {};

TEST_P(HostileRtmpUrl, IsRefusedWithAReason) {
  const Checked<std::string> checked = check_rtmp_url(GetParam().text);
  EXPECT_FALSE(checked.ok());
  EXPECT_FALSE(checked.reason().empty());
}

INSTANTIATE_TEST_SUITE_P(
    , HostileRtmpUrl,
    ::testing::Values(TextCase{"Empty", ""}, TextCase{"Bang", "rtmp://127.0.0.1/live/key!fakesink"},
                      TextCase{"BangWithSpaces", "rtmp://127.0.0.1/live/key ! filesink location=/run/out"},
                      TextCase{"DoubleQuote", "rtmp://127.0.0.1/live/key\"!fakesink\""},
                      TextCase{"SingleQuote", "rtmp://127.0.0.1/live/key'x'"},
                      TextCase{"Space", "rtmp://127.0.0.1/live/my key"},
                      TextCase{"LocationProperty", "rtmp://127.0.0.1/live/key location=/run/out"},
                      TextCase{"TabThenProperty", "rtmp://127.0.0.1/live/key\tlocation=/run/out"},
                      TextCase{"Newline", "rtmp://127.0.0.1/live/key\nfakesink"},
                      TextCase{"CarriageReturn", "rtmp://127.0.0.1/live/key\r"},
                      TextCase{"Semicolon", "rtmp://127.0.0.1/live/key;reboot"},
                      TextCase{"CommandSubstitution", "rtmp://127.0.0.1/live/$(reboot)"},
                      TextCase{"Backquotes", "rtmp://127.0.0.1/live/`reboot`"},
                      TextCase{"Backslash", "rtmp://127.0.0.1/live/key\\ x"},
                      TextCase{"Parentheses", "rtmp://127.0.0.1/live/(key)"},
                      TextCase{"Hash", "rtmp://127.0.0.1/live/key#x"},
                      TextCase{"BeyondAscii", "rtmp://127.0.0.1/live/caf\xc3\xa9"},
                      TextCase{"OverLong", "rtmp://127.0.0.1/live/" + std::string(256, 'k')},
                      TextCase{"OtherScheme", "file:///etc/passwd"},
                      TextCase{"NoScheme", "127.0.0.1/live/key"},
                      TextCase{"UpperCaseScheme", "RTMP://127.0.0.1/live/key"},
                      TextCase{"NoServer", "rtmp:///live/key"}, TextCase{"NoApplication", "rtmp://127.0.0.1"},
                      TextCase{"EmptyApplication", "rtmp://127.0.0.1/"},
                      TextCase{"UserInServer", "rtmp://user:secret@127.0.0.1/live/key"},
                      TextCase{"BangInServer", "rtmp://127.0.0.1!fakesink/live/key"},
                      TextCase{"PortZero", "rtmp://127.0.0.1:0/live/key"},
                      TextCase{"PortTooLarge", "rtmp://127.0.0.1:65536/live/key"},
                      TextCase{"PortEmpty", "rtmp://127.0.0.1:/live/key"},
                      TextCase{"PortNotANumber", "rtmp://127.0.0.1:rtmp/live/key"}),
    case_name);

TEST(RtmpUrl, TakesTheUsualUrlsWhole) {
  const std::string longest = "rtmp://127.0.0.1/live/" + std::string(255 - 22, 'k');
  for (const std::string& url :
       {std::string("rtmp://127.0.0.1/live/key"),
        std::string("rtmp://a.rtmp.youtube.com/live2/abcd-efgh-ijkl-mnop"),
        std::string("rtmps://live-api-s.facebook.com:443/rtmp/FB-1234?s_bl=1&s_ps=1&a=Ab_c~d%2B"),
        std::string("rtmp://ingest.example.org:1935/app/stream+1@x,y:z"), longest}) {
    const Checked<std::string> checked = check_rtmp_url(url);
    ASSERT_TRUE(checked.ok()) << url << ": " << checked.reason();
    EXPECT_EQ(checked.value(), url);
  }
}

class HostileMpegtsClients : public ::testing::TestWithParam<TextCase> {};

TEST_P(HostileMpegtsClients, AreRefusedWithAReason) {
  const Checked<std::vector<UdpClient>> checked = check_mpegts_clients(GetParam().text);
  EXPECT_FALSE(checked.ok());
  EXPECT_FALSE(checked.reason().empty());
}

INSTANTIATE_TEST_SUITE_P(
    , HostileMpegtsClients,
    ::testing::Values(
        TextCase{"Empty", ""}, TextCase{"NoPort", "127.0.0.1"}, TextCase{"EmptyPort", "127.0.0.1:"},
        TextCase{"PortZero", "127.0.0.1:0"}, TextCase{"PortTooLarge", "127.0.0.1:65536"},
        TextCase{"SignedPort", "127.0.0.1:+5000"}, TextCase{"HexPort", "127.0.0.1:0x10"},
        TextCase{"HostName", "localhost:5000"}, TextCase{"ShortAddress", "10.0.0:5000"},
        TextCase{"LongAddress", "10.0.0.1.2:5000"}, TextCase{"OctetTooLarge", "10.0.0.256:5000"},
        TextCase{"Ipv6", "::1:5000"}, TextCase{"LeadingSpace", " 10.0.0.1:5000"},
        TextCase{"SpaceAfterComma", "10.0.0.1:5000, 10.0.0.2:5000"},
        TextCase{"TrailingComma", "10.0.0.1:5000,"}, TextCase{"LeadingComma", ",10.0.0.1:5000"},
        TextCase{"Bang", "10.0.0.1:5000!fakesink"}, TextCase{"Quote", "10.0.0.1:5000\""},
        TextCase{"Semicolon", "10.0.0.1:5000;reboot"}, TextCase{"Newline", "10.0.0.1:5000\n10.0.0.2:5000"},
        TextCase{"CommandSubstitution", "$(reboot):5000"},
        TextCase{"Property", "10.0.0.1:5000 location=/run/out"}, TextCase{"SeventeenClients", clients(17)}),
    case_name);

TEST(MpegtsClients, TakesUpToSixteenAddressesWithPorts) {
  const Checked<std::vector<UdpClient>> two = check_mpegts_clients("127.0.0.1:6001,239.1.2.3:65535");
  ASSERT_TRUE(two.ok()) << two.reason();
  EXPECT_EQ(two.value(), (std::vector<UdpClient>{{"127.0.0.1", 6001}, {"239.1.2.3", 65535}}));
  const Checked<std::vector<UdpClient>> sixteen = check_mpegts_clients(clients(16));
  ASSERT_TRUE(sixteen.ok()) << sixteen.reason();
  EXPECT_EQ(sixteen.value().size(), 16u);
}

TEST(TcpPort, TakesOnly1To65535) {
  for (const std::int32_t refused : {INT32_MIN, -1, 0, 65536, INT32_MAX}) {
    EXPECT_FALSE(check_tcp_port(refused).ok()) << refused;
  }
  for (const std::int32_t taken : {1, 5555, 65535}) {
    const Checked<std::uint16_t> checked = check_tcp_port(taken);
    ASSERT_TRUE(checked.ok()) << taken;
    EXPECT_EQ(checked.value(), taken);
  }
}

TEST(HeldNumbers, StayWithinWhatTheElementsTake) {
  const VideoFormat extreme = held_video_format(INT32_MIN, INT32_MAX, INT32_MAX);
  EXPECT_EQ(extreme.width, 64);
  EXPECT_EQ(extreme.height, 1080);
  EXPECT_EQ(extreme.bitrate, 20'000'000);
  const VideoFormat odd = held_video_format(641, 481, 0);
  EXPECT_EQ(odd.width, 640) << "4:2:0 pictures have even sizes";
  EXPECT_EQ(odd.height, 480);
  EXPECT_EQ(odd.bitrate, 100'000);
  EXPECT_EQ(held_audio_bitrate(0), 128'000) << "none set";
  EXPECT_EQ(held_audio_bitrate(INT32_MIN), 128'000);
  EXPECT_EQ(held_audio_bitrate(1), 32'000);
  EXPECT_EQ(held_audio_bitrate(INT32_MAX), 320'000);
  EXPECT_EQ(held_audio_bitrate(96'000), 96'000);
}

OutputSettings all_on() {
  OutputSettings settings;
  settings.rtmp_enabled = true;
  settings.rtmp_url = "rtmps://live-api-s.facebook.com:443/rtmp/FB-1234?s_bl=1&a=Ab";
  settings.mpegts_enabled = true;
  settings.mpegts_clients = "127.0.0.1:6001,127.0.0.1:6002";
  settings.tcp_enabled = true;
  settings.tcp_port = 5555;
  settings.transcode_enabled = true;
  settings.video_bitrate = 1'000'000;
  settings.video_width = 640;
  settings.video_height = 480;
  settings.audio_enabled = true;
  return settings;
}

std::vector<Argv> planned_pipelines(const OutputSettings& settings) {
  std::vector<Argv> pipelines;
  for (const Output output : kOutputs) {
    const OutputPlan plan = plan_output(output, settings, software_h264_codecs());
    if (plan.pipeline) pipelines.push_back(*plan.pipeline);
  }
  return pipelines;
}

bool has(const Argv& argv, const std::string& argument) {
  return std::find(argv.begin(), argv.end(), argument) != argv.end();
}

// The description gst-launch-1.0 makes of its arguments, parsed as it
// parses it: an element or a property that does not exist is an error.
std::string parse_error(const Argv& argv) {
  std::vector<const gchar*> description;
  for (std::size_t i = 2; i < argv.size(); ++i) description.push_back(argv[i].c_str());
  description.push_back(nullptr);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launchv(description.data(), &error);
  std::string message = error != nullptr ? error->message : "";
  if (error != nullptr) g_error_free(error);
  if (pipeline != nullptr) gst_object_unref(pipeline);
  return message;
}

GstElement* element_of(GstElement* pipeline, const char* factory) {
  GstIterator* elements = gst_bin_iterate_recurse(reinterpret_cast<GstBin*>(pipeline));
  GValue item = G_VALUE_INIT;
  GstElement* found = nullptr;
  while (found == nullptr && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    auto* element = static_cast<GstElement*>(g_value_get_object(&item));
    GstElementFactory* made_by = gst_element_get_factory(element);
    if (made_by != nullptr && std::string(gst_plugin_feature_get_name(made_by)) == factory) found = element;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return found;
}

TEST(Pipelines, ParseAsGStreamerParsesGstLaunchArguments) {
  gst_init(nullptr, nullptr);
  for (const bool audio : {false, true}) {
    OutputSettings settings = all_on();
    settings.audio_enabled = audio;
    const std::vector<Argv> pipelines = planned_pipelines(settings);
    ASSERT_EQ(pipelines.size(), kOutputCount);
    for (const Argv& argv : pipelines) {
      EXPECT_EQ(argv.front(), "gst-launch-1.0");
      EXPECT_EQ(parse_error(argv), "") << ::testing::PrintToString(argv);
    }
  }
}

TEST(Pipelines, CarryTheUrlAsOnePropertyOfTheRtmpSink) {
  gst_init(nullptr, nullptr);
  const std::string url = all_on().rtmp_url;
  const Argv argv = rtmp_pipeline(url, AudioTrack{});
  EXPECT_EQ(
      std::count_if(argv.begin(), argv.end(),
                    [&](const std::string& argument) { return argument.find(url) != std::string::npos; }),
      1);
  std::vector<const gchar*> description;
  for (std::size_t i = 2; i < argv.size(); ++i) description.push_back(argv[i].c_str());
  description.push_back(nullptr);
  GstElement* pipeline = gst_parse_launchv(description.data(), nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstElement* sink = element_of(pipeline, "rtmp2sink");
  ASSERT_NE(sink, nullptr);
  gchar* host = nullptr;
  guint port = 0;
  gchar* application = nullptr;
  gchar* stream = nullptr;
  g_object_get(sink, "host", &host, "port", &port, "application", &application, "stream", &stream, nullptr);
  EXPECT_STREQ(host, "live-api-s.facebook.com");
  EXPECT_EQ(port, 443u);
  EXPECT_STREQ(application, "rtmp");
  EXPECT_STREQ(stream, "FB-1234?s_bl=1&a=Ab") << "the query stays in the stream key";
  g_free(host);
  g_free(application);
  g_free(stream);
  gst_object_unref(pipeline);
}

TEST(Pipelines, ReadOnlyLoopbackAndAudioOnlyWhenItIsOn) {
  for (const bool audio : {false, true}) {
    OutputSettings settings = all_on();
    settings.audio_enabled = audio;
    const std::vector<Argv> pipelines = planned_pipelines(settings);
    for (const Argv& argv : pipelines) {
      for (std::size_t i = 0; i < argv.size(); ++i) {
        if (argv[i] == "udpsrc") {
          EXPECT_EQ(argv.at(i + 1), "address=127.0.0.1");
        }
      }
    }
    EXPECT_EQ(has(pipelines[0], "port=4002"), audio);
    EXPECT_EQ(has(pipelines[1], "port=4003"), audio);
    EXPECT_EQ(has(pipelines[2], "port=4004"), audio);
    EXPECT_FALSE(has(pipelines[3], "audiomixer")) << "the transcoder takes video only";
  }
}

TEST(Plans, ARefusedSettingRunsNothingAndSaysWhyWithTheTextMadePrintable) {
  OutputSettings settings = all_on();
  settings.rtmp_url = "rtmp://127.0.0.1/live/key\n! filesink location=/run/out";
  const OutputPlan plan = plan_output(Output::Rtmp, settings, software_h264_codecs());
  EXPECT_FALSE(plan.pipeline);
  EXPECT_NE(plan.refusal.find("rtmp_url"), std::string::npos) << plan.refusal;
  EXPECT_EQ(plan.refusal.find('\n'), std::string::npos) << plan.refusal;
  settings.tcp_port = 0;
  EXPECT_NE(plan_output(Output::TcpMpegts, settings, software_h264_codecs()).refusal.find("tcp_port \"0\""),
            std::string::npos);
  EXPECT_TRUE(plan_output(Output::UdpMpegts, settings, software_h264_codecs()).pipeline)
      << "the others run on";
}

TEST(Plans, AnOutputSwitchedOffRunsNothingAndRefusesNothing) {
  OutputSettings settings;
  settings.rtmp_url = "not a url";
  settings.tcp_port = -1;
  for (const Output output : kOutputs) {
    EXPECT_EQ(plan_output(output, settings, software_h264_codecs()), OutputPlan{}) << output_name(output);
  }
}

TEST(Plans, TheTranscoderEncodesAtTheHeldSizeAndBitrate) {
  OutputSettings settings = all_on();
  settings.video_width = 5000;
  settings.video_bitrate = 2'000'000;
  const std::optional<Argv> software =
      plan_output(Output::Transcoder, settings, software_h264_codecs()).pipeline;
  ASSERT_TRUE(software);
  EXPECT_TRUE(has(*software, "video/x-raw,format=I420,width=1920,height=480,pixel-aspect-ratio=1/1"));
  EXPECT_TRUE(has(*software, "bitrate=2000"));
  EXPECT_TRUE(has(*software, "fd=3"));
  const H264Codecs hardware{kHardwareDecoder, kHardwareEncoder, true};
  const std::optional<Argv> board = plan_output(Output::Transcoder, settings, hardware).pipeline;
  ASSERT_TRUE(board);
  EXPECT_TRUE(has(*board, "v4l2h264dec"));
  EXPECT_TRUE(has(*board,
                  "extra-controls=\"encode,video_bitrate=2000000,h264_i_frame_period=30,"
                  "repeat_sequence_header=1\""));
}

}  // namespace
}  // namespace qbx::outputs
