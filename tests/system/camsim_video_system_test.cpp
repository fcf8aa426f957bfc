// camsim's video side in the camera rig, seen from the box's side of the
// network as framepump sees the camera: a UDT stream that real decoders take.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process_figures.h"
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

// A client killed without closing (a framepump that got SIGKILL) takes
// nothing more; UDT would keep its connection, and camsim its sending
// thread and a full send buffer, for far longer than a test runs. A client
// that goes on reading keeps its stream.
TEST(CamsimVideoClients, AClientThatTakesNothingIsLetGoAndItsThreadWithIt) {
  // Its send buffer fills (2 MB, a couple of seconds of video), then 3 s
  // without progress.
  constexpr std::chrono::milliseconds kClientLetGo{20000};
  CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process camsim = start_camsim(rig);
  const long threads_alone = proc_status_value(camsim.pid(), "Threads:");
  ASSERT_GT(threads_alone, 0);
  UdtClient reading(kCameraVideo, kStartTimeout);
  UdtClient taking_nothing(kCameraVideo, kStartTimeout, 64 * 1024);
  ASSERT_TRUE(reading.connected() && taking_nothing.connected()) << camsim.errors();
  ASSERT_TRUE(wait_until([&] { return proc_status_value(camsim.pid(), "Threads:") == threads_alone + 2; },
                         kStartTimeout));

  EXPECT_TRUE(wait_until(
      [&] {
        reading.bytes();
        return proc_status_value(camsim.pid(), "Threads:") == threads_alone + 1;
      },
      kClientLetGo))
      << "threads: " << proc_status_value(camsim.pid(), "Threads:") << ", alone " << threads_alone;
  const std::size_t received = reading.bytes().size();
  EXPECT_TRUE(wait_until([&] { return reading.bytes().size() > received + 100000; }, kStreamTimeout));
  EXPECT_FALSE(reading.closed());
}

}  // namespace
}  // namespace qbx::test
