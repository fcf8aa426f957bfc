// camsim's video side: cutting an Annex B stream into access units, the two
// camera kinds, its options, and the real clip that ffmpeg makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sandbox_layout.h"
#include "tests/unit/camsim_command_line.h"
#include "tools/camsim/options.h"
#include "tools/camsim/video_access_units.h"
#include "tools/camsim/video_clip.h"

namespace qbx::camsim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// NAL units as the encoder writes them: 4-byte start codes in front of
// parameter sets and the first slice of a picture, 3-byte ones elsewhere.
const Bytes kSps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC};
const Bytes kPps = {0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0xB0};
const Bytes kIdr = {0, 0, 1, 0x65, 0x88, 0x84, 0x21};
const Bytes kFirstSlice = {0, 0, 0, 1, 0x41, 0x9A, 0x02};      // first_mb_in_slice 0
const Bytes kSecondSlice = {0, 0, 1, 0x41, 0x3F, 0x10, 0x20};  // first_mb_in_slice > 0
const Bytes kSei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80};
const Bytes kDelimiter = {0, 0, 0, 1, 0x09, 0xF0};

TEST(CamsimAccessUnits, APictureBeginsAtItsParameterSetsOrItsFirstSlice) {
  struct Case {
    const char* name;
    std::vector<Bytes> expected;  // the access units, joined to make the stream
  };
  const Case cases[] = {
      {"keyframe then pictures", {join({kSps, kPps, kIdr}), kFirstSlice, kFirstSlice}},
      {"two slices in one picture",
       {join({kSps, kPps, kIdr}), join({kFirstSlice, kSecondSlice}), kFirstSlice}},
      {"sei and delimiters", {join({kDelimiter, kSei, kSps, kPps, kIdr}), join({kDelimiter, kFirstSlice})}},
      {"starts with a slice", {kFirstSlice, join({kSps, kPps, kIdr})}},
      {"one picture", {join({kSps, kPps, kIdr})}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_access_units(join(c.expected)), c.expected) << c.name;
  }
}

TEST(CamsimAccessUnits, BytesBeforeTheFirstStartCodeAndALoneTrailingStartCodeBelongToNoUnit) {
  const Bytes stream = join({{0x12, 0x34}, kSps, kPps, kIdr, {0, 0, 0, 1}});
  const std::vector<NalUnit> units = split_nal_units(stream);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].start, 2u);
  EXPECT_EQ(units[0].header, 6u);
  EXPECT_EQ(units[2].end, stream.size() - 4);
  EXPECT_EQ(split_access_units(stream), (std::vector<Bytes>{join({kSps, kPps, kIdr})}));
}

TEST(CamsimVideoKinds, EverySequenceParameterSetGetsTheKindsHeaderByte) {
  struct Case {
    const char* name;
    CameraKind kind;
    bool delimiter;
    Bytes expected;
  };
  Bytes ambarella_sps = kSps;
  ambarella_sps[4] = 0x27;
  const Case cases[] = {
      {"dm368", CameraKind::kDm368, false, join({kSps, kPps, kIdr})},
      {"ambarella", CameraKind::kAmbarella, false, join({ambarella_sps, kPps, kIdr})},
      {"dm368 with delimiter", CameraKind::kDm368, true, join({kDelimiter, kSps, kPps, kIdr})},
      {"ambarella with delimiter", CameraKind::kAmbarella, true,
       join({kDelimiter, ambarella_sps, kPps, kIdr})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_access_unit(join({kSps, kPps, kIdr}), c.kind, c.delimiter), c.expected) << c.name;
    const Bytes shaped_back = shape_access_unit(join({ambarella_sps, kPps, kIdr}), c.kind, c.delimiter);
    EXPECT_EQ(shaped_back, c.expected) << c.name << ", from the other kind";
  }
  EXPECT_EQ(shape_access_unit(kFirstSlice, CameraKind::kAmbarella, false), kFirstSlice)
      << "no SPS, no change";
}

TEST(CamsimVideoOptions, AnyVideoOptionTurnsTheVideoSideOn) {
  const auto plain = test::camsim_command_line({"--kind", "ambarella"});
  ASSERT_TRUE(std::holds_alternative<Options>(plain));
  EXPECT_FALSE(std::get<Options>(plain).video.enabled) << "the kind is the camera's, not only its video's";

  const auto all = test::camsim_command_line({"--video-bind", "127.0.0.1", "--video-port", "0", "--video-aud",
                                              "--video-chunk", "100000", "--video-silent-after", "0",
                                              "--video-stall-after", "1000", "--video-stall-for", "560",
                                              "--video-cache", "/tmp/x", "--video-clip", "/tmp/y.h264"});
  ASSERT_TRUE(std::holds_alternative<Options>(all));
  const VideoOptions& video = std::get<Options>(all).video;
  EXPECT_TRUE(video.enabled && video.delimiters);
  EXPECT_EQ(video.bind_address, "127.0.0.1");
  EXPECT_EQ(video.port, 0);
  EXPECT_EQ(video.chunk, 100000u);
  EXPECT_EQ(video.silent_after_ms, 0);
  EXPECT_EQ(video.stall_after_ms, 1000);
  EXPECT_EQ(video.stall_ms, 560);
  EXPECT_EQ(video.cache_dir, "/tmp/x");
  EXPECT_EQ(video.clip_file, "/tmp/y.h264");

  const std::vector<std::vector<std::string>> bad = {
      {"--video-chunk", "0"},     {"--video-port", "65536"},      {"--video-bind", "cam"},
      {"--video-stall-for", "0"}, {"--video-silent-after", "-1"}, {"--video-cache", ""},
  };
  for (const auto& words : bad) {
    EXPECT_TRUE(std::holds_alternative<UsageError>(test::camsim_command_line(words)))
        << words[0] << " " << words[1];
  }
}

// The clip that ffmpeg makes, in both kinds: every keyframe's SPS carries
// the kind's header byte and nothing else differs.
TEST(CamsimVideoKinds, TheRealClipInBothKinds) {
  test::Process probe({"ffmpeg", "-version"});
  if (probe.wait_exit(std::chrono::seconds(5)) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  VideoOptions options;
  options.cache_dir = (fs::path(test::sandbox_dir()) / "clips").string();
  const std::optional<std::string> path = find_or_make_clip(options);
  ASSERT_TRUE(path);
  const std::optional<VideoClip> dm368 = load_clip(*path, CameraKind::kDm368, false);
  const std::optional<VideoClip> ambarella = load_clip(*path, CameraKind::kAmbarella, false);
  ASSERT_TRUE(dm368 && ambarella);
  ASSERT_EQ(dm368->access_units.size(), ambarella->access_units.size());
  EXPECT_GT(dm368->bytes_per_second(), 200'000.0);
  std::size_t keyframes = 0;
  for (std::size_t i = 0; i < dm368->access_units.size(); ++i) {
    const Bytes& a = dm368->access_units[i];
    const Bytes& b = ambarella->access_units[i];
    ASSERT_EQ(a.size(), b.size());
    const bool keyframe = a[4] == 0x67;
    keyframes += keyframe ? 1 : 0;
    EXPECT_EQ(b[4], keyframe ? 0x27 : a[4]) << "picture " << i;
    EXPECT_TRUE(std::equal(a.begin() + 5, a.end(), b.begin() + 5)) << "picture " << i;
  }
  EXPECT_EQ(dm368->access_units.front()[4], 0x67) << "the clip starts with a keyframe";
  EXPECT_GT(keyframes, 1u);
}

}  // namespace
}  // namespace qbx::camsim
