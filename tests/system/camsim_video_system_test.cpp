// camsim's video side in the camera rig, seen from the box's side of the
// network as framepump sees the camera: a UDT stream that real decoders take.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/system/framepump_fixture.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

struct KindCase {
  const char* name;
  std::vector<std::string> options;
  char first_header;  // of the stream's first NAL unit
};

void PrintTo(const KindCase& row, std::ostream* out) {
  *out << row.name;
}

class CamsimVideoTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(CamsimVideoTest, AUdtClientGetsAStreamThatDecodesInto720pPictures) {
  QBX_REQUIRE_TOOL("ffmpeg");
  QBX_REQUIRE_TOOL("ffprobe");
  const KindCase& row = GetParam();
  CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process camsim = start_camsim(rig, row.options);
  UdtClient client(kCameraVideo, kStartTimeout);
  ASSERT_TRUE(client.connected()) << camsim.output() << camsim.errors();
  ASSERT_TRUE(wait_until([&] { return client.bytes().size() > 600000; }, kStreamTimeout));

  std::string stream = client.bytes();
  const std::string keyframe_start = std::string("\x00\x00\x00\x01", 4) + row.first_header;
  EXPECT_EQ(stream.substr(0, 5), keyframe_start);
  // Up to the last keyframe, so that no picture is cut short.
  stream.resize(stream.rfind(keyframe_start));
  const fs::path file = fs::path(sandbox_dir()) / "received.h264";
  ASSERT_TRUE(write_file(file, stream));

  Process probe({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,profile,width,height", "-of",
                 "default=noprint_wrappers=1", file.string()});
  EXPECT_EQ(probe.wait_exit(kStreamTimeout), 0) << probe.errors();
  EXPECT_EQ(probe.output(), "codec_name=h264\nprofile=High\nwidth=1280\nheight=720\n");
  Process decode({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.wait_exit(kStreamTimeout), 0);
  EXPECT_EQ(decode.errors(), "") << "decoding errors";
}

INSTANTIATE_TEST_SUITE_P(, CamsimVideoTest,
                         ::testing::Values(KindCase{"Dm368", {}, '\x67'},
                                           KindCase{"Ambarella", {"--kind", "ambarella"}, '\x27'},
                                           KindCase{"WithDelimiters", {"--video-aud"}, '\x09'}),
                         case_name<KindCase>);

}  // namespace
}  // namespace qbx::test
