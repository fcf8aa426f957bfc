// framepump, the real program, between camsim's video side in the camera rig,
// the loopback ports it feeds and UDT clients of its own video server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/relaxed.h"
#include "common/shared_records.h"
#include "framepump/video_server.h"
#include "tests/support/ip_recorder.h"
#include "tests/system/framepump_fixture.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUsage =
    "DJI Osmo framepump\n"
    "Usage:\n"
    "-i | --iface=<interface> default wifi0\n"
    "-h | --host=<osmo_host> default 192.168.1.3\n"
    "-p | --port=<osmo_port> default 9000\n"
    "-m | --mtu <value> default 65000\n"
    "-o | --stdout send to stdout\n"
    "-v | --verbose\n"
    "-? | --help - show this help\n";
const std::string kFoundDm368 = "found DM368 video stream\n";
const std::string kFoundAmbarella = "found Ambarella video stream\n";
const std::string kDm368Sps("\x00\x00\x00\x01\x67", 5);
const std::string kAmbarellaSps("\x00\x00\x00\x01\x27", 5);
const std::string kClientConnected = "client connected 127.0.0.1:";
// A client with buffers this small that does not read is soon full.
constexpr int kSmallReceiveBuffer = 64 * 1024;
// Well past what framepump keeps for its client and the client's buffers
// hold together: about 8 s of camsim's 3 Mbit/s stream.
constexpr std::size_t kPastTheClientsBuffers = 3'000'000;
constexpr std::chrono::milliseconds kStallTimeout{40000};
// What a client that has stopped reading can have waiting for it: framepump's
// send buffer for it and the client's own small buffers.
constexpr std::size_t kClientBacklog = static_cast<std::size_t>(framepump::kClientSendBuffer) + 200'000;
constexpr std::size_t kGoneOnWith = 300'000;

// A row of a table of cases shows as its name in messages.
template <class Case>
requires requires(const Case& row) {
  row.name;
}
void PrintTo(const Case& row, std::ostream* out) {
  *out << row.name;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  return positions(text, part).size();
}

// ------------------------------------------------------------- start-up

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
};

class FramepumpUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(FramepumpUsageTest, PrintsTheUsageAndExitsWithOne) {
  Process framepump = start_framepump(GetParam().arguments);
  EXPECT_EQ(framepump.wait_exit(kStartTimeout), 1);
  EXPECT_EQ(framepump.output(), kUsage);
}

INSTANTIATE_TEST_SUITE_P(
    , FramepumpUsageTest,
    ::testing::Values(UsageCase{"QuestionMark", {"-?"}}, UsageCase{"Help", {"--help"}},
                      UsageCase{"UnknownOption", {"-x"}}, UsageCase{"InterfaceWithoutName", {"-i"}},
                      UsageCase{"MtuZero", {"-m", "0"}}, UsageCase{"LongMtuZero", {"--mtu=0"}},
                      UsageCase{"MtuBelowZero", {"-m", "-1"}}, UsageCase{"MtuNotANumber", {"-m", "6e4"}},
                      UsageCase{"PortZero", {"-p", "0"}}, UsageCase{"PortAboveTheLargest", {"--port=65536"}}),
    case_name<UsageCase>);

TEST(FramepumpStart, ACameraDisabledByAViewerEndsItAtOnce) {
  HudRecord* hud = open_hud_record();
  ASSERT_NE(hud, nullptr);
  store_relaxed(hud->camera_disabled, 1);
  Process framepump = start_framepump({"-i", "qbxcam0"});
  EXPECT_EQ(framepump.wait_exit(kStartTimeout), 1);
  EXPECT_EQ(framepump.output(), "camera disabled\n");
}

TEST(FramepumpStart, NothingListeningOnTheCameraEndsItWithOne) {
  CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process framepump = start_framepump({"-i", "qbxcam0"});
  EXPECT_EQ(framepump.wait_exit(kStreamTimeout), 1);
  EXPECT_EQ(framepump.output(), "using interface qbxcam0\n");
  EXPECT_EQ(framepump.errors().rfind("error: ", 0), 0u) << framepump.errors();
}

// Before the daemon's first start the record does not exist yet; a fresh
// one reads as camera enabled.
TEST(FramepumpStart, CreatesTheHudRecordWhenItIsMissing) {
  QBX_REQUIRE_TOOL("ffmpeg");
  CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process camsim = start_camsim(rig);
  ASSERT_EQ(shm_size(kHudRecordName), std::nullopt);
  Process framepump = start_framepump({"-i", "qbxcam0"});
  ASSERT_TRUE(camsim.wait_for_output("video client connected", kStartTimeout)) << framepump.errors();
  EXPECT_EQ(shm_size(kHudRecordName), kHudRecordSize);
  EXPECT_EQ(fs::status(std::string("/dev/shm") + kHudRecordName).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(framepump.running());
}

// ----------------------------------------------------------- route pinning

struct RouteCase {
  const char* name;
  std::vector<std::string> options;
  std::string interface;
  std::string pinned_route;  // `ip route show exact 192.168.1.3/32` afterwards
};

class FramepumpRouteTest : public FramepumpTest, public ::testing::WithParamInterface<RouteCase> {};

// A stale route sends the camera's video address elsewhere; framepump
// removes it and pins 192.168.1.3, whatever -h says, to its interface, whose
// name reaches the ip tool as one argument whatever it holds.
TEST_P(FramepumpRouteTest, PinsTheCameraVideoAddressToTheInterface) {
  const RouteCase& row = GetParam();
  run_ip({"route", "add", "192.168.1.3/32", "dev", "lo"});
  record_ip_calls();
  std::vector<std::string> arguments{"-i", row.interface};
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());
  Process framepump = start_framepump(arguments);
  ASSERT_TRUE(framepump.wait_for_output("using interface " + row.interface + "\n", kStartTimeout));
  // The line comes before the route is touched. For a name the ip tool
  // refuses, the stale route gone is what there is to see.
  const auto route = [] { return run_ip({"route", "show", "exact", "192.168.1.3/32"}); };
  EXPECT_TRUE(wait_until([&] { return route() == row.pinned_route; }, kStartTimeout))
      << "the route is \"" << route() << "\"";
  const std::vector<StubCall> calls = {
      {"ip", "route", "del", "192.168.1.3"},
      {"ip", "route", "del", "192.168.1.3/32", "dev", row.interface},
      {"ip", "route", "add", "192.168.1.3/32", "dev", row.interface},
  };
  // Recorded once they have run, so none is still under way after this.
  wait_until([&] { return stub_calls("ip") == calls; }, kStartTimeout);
  EXPECT_EQ(stub_calls("ip"), calls);
  EXPECT_FALSE(fs::exists("/run/pwned"));
}

INSTANTIATE_TEST_SUITE_P(
    , FramepumpRouteTest,
    ::testing::Values(RouteCase{"CameraInterface", {}, "qbxcam0", "192.168.1.3 dev qbxcam0 scope link \n"},
                      RouteCase{"WhateverTheHost",
                                {"-h", "192.168.1.2"},
                                "qbxcam0",
                                "192.168.1.3 dev qbxcam0 scope link \n"},
                      RouteCase{"NameThatLooksLikeACommand", {}, "qbxcam0; touch /run/pwned", ""}),
    case_name<RouteCase>);

// ------------------------------------------------------------ the stream

// The clip that camsim loops, as the camera sends it.
std::optional<std::string> cached_clip() {
  for (const auto& entry : fs::directory_iterator("/tmp/camsim-video")) {
    if (entry.path().extension() == ".h264") return read_file(entry.path());
  }
  return std::nullopt;
}

TEST_F(FramepumpTest, EveryCopyCarriesTheCamerasStreamUnchanged) {
  Process framepump = start_streaming();
  ASSERT_TRUE(framepump.wait_for_errors("server is ready at port: 9000\n", kStartTimeout));
  UdtClient client(kVideoServer, kStartTimeout);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(wait_for_keyframes(3)) << framepump.errors();

  const std::string& local = local_.bytes();
  const std::optional<std::string> clip = cached_clip();
  ASSERT_TRUE(clip);
  EXPECT_TRUE(same_stream(local, *clip)) << "the local copy is the clip from its start";
  EXPECT_TRUE(same_stream(daemon_.bytes(), local));
  ASSERT_TRUE(wait_until([&] { return client.bytes().size() > 100000; }, kStreamTimeout));
  const std::size_t joined = local.find(client.bytes().substr(0, 4096));
  ASSERT_NE(joined, std::string::npos) << "the client's bytes are not from the stream";
  EXPECT_TRUE(same_stream(local.substr(joined), client.bytes()));
  EXPECT_TRUE(recording_.datagrams().empty()) << "recording is off";
  EXPECT_EQ(framepump.output(), "using interface qbxcam0\n");
}

// camsim --video-chunk N writes N-byte chunks that framepump reads whole;
// its -v log says how each read was cut.
struct SegmentCase {
  const char* name;
  std::size_t chunk;
  std::vector<std::string> options;
  std::vector<std::size_t> local;   // datagrams of the chunk on 30000 (and 3010)
  std::vector<std::size_t> daemon;  // on 5000
};

class FramepumpSegmentTest : public FramepumpTest, public ::testing::WithParamInterface<SegmentCase> {};

// The sizes of the datagrams that carry bytes [from, from + length) of the
// stream; nothing unless datagrams begin and end exactly there.
std::optional<std::vector<std::size_t>> datagrams_of(const std::vector<std::string>& datagrams,
                                                     std::size_t from, std::size_t length) {
  std::size_t at = 0;
  std::vector<std::size_t> sizes;
  for (const std::string& datagram : datagrams) {
    if (at >= from && at < from + length) sizes.push_back(datagram.size());
    at += datagram.size();
    if (at == from + length) return sizes;
    if (at > from + length) return std::nullopt;
  }
  return std::nullopt;
}

TEST_P(FramepumpSegmentTest, CutsEachChunkIntoDatagramsOfAtMostTheirSize) {
  const SegmentCase& row = GetParam();
  store_relaxed(hud_->record_enabled, true);
  Process framepump = start_streaming({"--video-chunk", std::to_string(row.chunk)}, row.options);
  std::vector<std::size_t> reads;
  const auto whole_chunk = [&] {
    reads = read_sizes(framepump.errors());
    return std::find(reads.begin(), reads.end(), row.chunk) != reads.end();
  };
  ASSERT_TRUE(wait_until(whole_chunk, kStreamTimeout)) << framepump.errors();
  const auto chunk = std::find(reads.begin(), reads.end(), row.chunk);
  const std::size_t before = std::accumulate(reads.begin(), chunk, std::size_t{0});

  const auto arrived = [&](DatagramSink& sink) {
    return wait_until([&] { return sink.bytes().size() >= before + row.chunk; }, kStreamTimeout);
  };
  ASSERT_TRUE(arrived(local_) && arrived(recording_) && arrived(daemon_));
  EXPECT_EQ(datagrams_of(local_.datagrams(), before, row.chunk), row.local) << "port 30000";
  EXPECT_EQ(datagrams_of(recording_.datagrams(), before, row.chunk), row.local) << "port 3010";
  EXPECT_EQ(datagrams_of(daemon_.datagrams(), before, row.chunk), row.daemon) << "port 5000";
  EXPECT_TRUE(same_stream(local_.bytes(), daemon_.bytes()));
  EXPECT_TRUE(same_stream(local_.bytes(), recording_.bytes()));
}

INSTANTIATE_TEST_SUITE_P(
    , FramepumpSegmentTest,
    ::testing::Values(
        SegmentCase{"HundredThousandBytesByDefault", 100000, {}, {60000, 40000}, {60000, 40000}},
        SegmentCase{"HundredTwentyThousandBytesWithMtu60000",
                    120000,
                    {"-m", "60000"},
                    {60000, 60000},
                    {60000, 60000}},
        SegmentCase{"ASmallMtuCutsOnlyTheDaemonCopy", 2500, {"-m", "1000"}, {2500}, {1000, 1000, 500}},
        SegmentCase{"ExactlyThreeTimesTheMtu", 3000, {"--mtu=1000"}, {3000}, {1000, 1000, 1000}}),
    case_name<SegmentCase>);

TEST_F(FramepumpTest, AnMtuAboveTheLargestDatagramEndsTheProgramAtItsFirstSend) {
  Process framepump = start_streaming({"--video-chunk", "100000"}, {"-m", "70000"});
  EXPECT_EQ(framepump.wait_exit(kStreamTimeout), 1);
  const std::vector<std::size_t> reads = read_sizes(framepump.errors());
  ASSERT_FALSE(reads.empty());
  EXPECT_GT(reads.back(), 65507u) << "the read that could not be sent was the last";
  for (const std::string& datagram : daemon_.datagrams()) EXPECT_LE(datagram.size(), 65507u);
}

TEST_F(FramepumpTest, TheRecordingPortGetsTheLocalCopyOnlyWhileRecordingIsOn) {
  Process framepump = start_streaming();
  ASSERT_TRUE(wait_for_keyframes(2));
  EXPECT_TRUE(recording_.datagrams().empty());

  store_relaxed(hud_->record_enabled, true);
  ASSERT_TRUE(wait_until([&] { return recording_.bytes().size() > 100000; }, kStreamTimeout));
  store_relaxed(hud_->record_enabled, false);
  const std::size_t keyframes = positions(local_.bytes(), kDm368Sps).size();
  ASSERT_TRUE(wait_for_keyframes(keyframes + 1));
  const std::size_t recorded = recording_.datagrams().size();
  ASSERT_TRUE(wait_for_keyframes(keyframes + 2));
  EXPECT_EQ(recording_.datagrams().size(), recorded) << "datagrams on 3010 after recording was turned off";

  // What 3010 got is a run of the local copy's datagrams.
  const std::vector<std::string>& local = local_.datagrams();
  const std::vector<std::string>& recording = recording_.datagrams();
  const auto first = std::find(local.begin(), local.end(), recording.front());
  ASSERT_GE(local.end() - first, static_cast<std::ptrdiff_t>(recording.size()));
  EXPECT_TRUE(std::equal(recording.begin(), recording.end(), first));
}

// ---------------------------------------------------- stream-kind check

struct KindCase {
  const char* name;
  std::vector<std::string> camsim;
  std::uint8_t cam_status_44;
  std::string found;  // the line written, if any
  bool prefixed;      // the daemon's copy starts with KeyframePrefix
};

class FramepumpKindTest : public FramepumpTest, public ::testing::WithParamInterface<KindCase> {};

// The stream starts at a keyframe, so framepump's first read begins with the
// kind's sequence parameter set (or with the delimiter in front of it).
TEST_P(FramepumpKindTest, PutsTheKeyframePrefixOnlyInFrontOfTheDaemonsCopyOfTheFirstDm368Keyframe) {
  const KindCase& row = GetParam();
  store_relaxed(hud_->cam_status_44, row.cam_status_44);
  store_relaxed(hud_->record_enabled, true);
  Process framepump = start_streaming(row.camsim);
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string& local = local_.bytes();
        return occurrences(local, kDm368Sps) + occurrences(local, kAmbarellaSps) >= 3;
      },
      kStreamTimeout))
      << framepump.errors();
  ASSERT_TRUE(wait_until([&] { return daemon_.bytes().size() > keyframe_prefix().size(); }, kStartTimeout));

  const std::string& local = local_.bytes();
  const std::string prefix = keyframe_prefix();
  if (row.found.empty()) {
    EXPECT_EQ(framepump.errors().find("found "), std::string::npos) << framepump.errors();
  } else {
    EXPECT_EQ(occurrences(framepump.errors(), row.found), 1u) << "later keyframes are not checked again";
  }
  const std::string& daemon = daemon_.bytes();
  if (row.prefixed) {
    EXPECT_EQ(daemon.compare(0, prefix.size(), prefix), 0);
    EXPECT_TRUE(same_stream(daemon.substr(prefix.size()), local));
  } else {
    EXPECT_TRUE(same_stream(daemon, local));
  }
  EXPECT_EQ(positions(daemon, prefix).size(), row.prefixed ? 1u : 0u);
  EXPECT_EQ(local.find(prefix), std::string::npos);
  EXPECT_TRUE(same_stream(recording_.bytes(), local));
}

INSTANTIATE_TEST_SUITE_P(
    , FramepumpKindTest,
    ::testing::Values(KindCase{"Dm368WhileTheCameraReportsFive", {}, 5, kFoundDm368, true},
                      KindCase{"Dm368WhileTheCameraReportsOne", {}, 1, kFoundDm368, true},
                      KindCase{"NoCheckWhileTheCameraReportsZero", {}, 0, "", false},
                      KindCase{"NoCheckWhileTheCameraReportsThree", {}, 3, "", false},
                      KindCase{"AmbarellaGetsNoPrefix", {"--kind", "ambarella"}, 1, kFoundAmbarella, false},
                      KindCase{
                          "ADelimiterInFrontOfTheSpsLeavesTheKindUndecided", {"--video-aud"}, 1, "", false}),
    case_name<KindCase>);

// The daemon's copy with each KeyframePrefix taken out, and where each stood.
std::string without_prefixes(const std::string& daemon, std::vector<std::size_t>& where) {
  const std::string prefix = keyframe_prefix();
  std::string rest;
  std::size_t from = 0;
  for (const std::size_t at : positions(daemon, prefix)) {
    rest += daemon.substr(from, at - from);
    where.push_back(rest.size());
    from = at + prefix.size();
  }
  return rest + daemon.substr(from);
}

TEST_F(FramepumpTest, TheCheckStaysArmedUntilTheCameraReportsTheStreamState) {
  Process framepump = start_streaming();
  ASSERT_TRUE(wait_for_keyframes(2));
  EXPECT_EQ(framepump.errors().find("found "), std::string::npos);
  store_relaxed(hud_->cam_status_44, 1);
  ASSERT_TRUE(framepump.wait_for_errors(kFoundDm368, kStreamTimeout));
  ASSERT_TRUE(wait_for_keyframes(positions(local_.bytes(), kDm368Sps).size() + 1));

  std::vector<std::size_t> where;
  const std::string stream = without_prefixes(daemon_.bytes(), where);
  EXPECT_TRUE(same_stream(stream, local_.bytes()));
  ASSERT_EQ(where.size(), 1u);
  EXPECT_EQ(stream.compare(where[0], kDm368Sps.size(), kDm368Sps), 0) << "in front of a keyframe";
  EXPECT_GT(where[0], 0u) << "not before the camera asked for it";
}

TEST_F(FramepumpTest, AChangeOfTheViewerCountRearmsTheCheck) {
  store_relaxed(hud_->cam_status_44, 1);
  Process framepump = start_streaming();
  ASSERT_TRUE(framepump.wait_for_errors(kFoundDm368, kStreamTimeout));
  ASSERT_TRUE(wait_for_keyframes(positions(local_.bytes(), kDm368Sps).size() + 2));
  EXPECT_EQ(occurrences(framepump.errors(), kFoundDm368), 1u) << "no check without a change";

  store_relaxed(hud_->viewer_count, 1);
  ASSERT_TRUE(wait_until([&] { return occurrences(framepump.errors(), kFoundDm368) == 2; }, kStreamTimeout));
  ASSERT_TRUE(
      wait_until([&] { return positions(daemon_.bytes(), keyframe_prefix()).size() == 2; }, kStartTimeout));
  std::vector<std::size_t> where;
  const std::string stream = without_prefixes(daemon_.bytes(), where);
  EXPECT_TRUE(same_stream(stream, local_.bytes()));
  ASSERT_EQ(where.size(), 2u);
  EXPECT_EQ(where[0], 0u);
  EXPECT_EQ(stream.compare(where[1], kDm368Sps.size(), kDm368Sps), 0) << "in front of a keyframe";
}

TEST_F(FramepumpTest, WithStdoutTheDaemonsCopyGoesToStandardOutputInstead) {
  store_relaxed(hud_->cam_status_44, 1);
  Process framepump = start_streaming({}, {"-o"});
  ASSERT_TRUE(wait_for_keyframes(3));
  const std::string header = "using interface qbxcam0\n";
  const std::string output = framepump.output();
  ASSERT_EQ(output.compare(0, header.size(), header), 0);
  const std::string prefix = keyframe_prefix();
  EXPECT_EQ(output.compare(header.size(), prefix.size(), prefix), 0);
  EXPECT_TRUE(same_stream(output.substr(header.size() + prefix.size()), local_.bytes()));
  EXPECT_TRUE(daemon_.datagrams().empty());
}

// ------------------------------------------------------ the video server

TEST_F(FramepumpTest, ASecondClientReplacesTheFirst) {
  Process framepump = start_streaming();
  ASSERT_TRUE(framepump.wait_for_errors("server is ready at port: 9000\n", kStartTimeout));
  UdtClient first(kVideoServer, kStartTimeout);
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(framepump.wait_for_errors(kClientConnected, kStartTimeout));
  ASSERT_TRUE(wait_until([&] { return first.bytes().size() > 50000; }, kStreamTimeout));

  UdtClient second(kVideoServer, kStartTimeout);
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(
      wait_until([&] { return occurrences(framepump.errors(), kClientConnected) == 2; }, kStartTimeout));
  EXPECT_TRUE(wait_until([&] { return first.closed(); }, kStreamTimeout)) << "the replaced client is let go";
  ASSERT_TRUE(wait_until([&] { return second.bytes().size() > 100000; }, kStreamTimeout));
  ASSERT_TRUE(
      wait_until([&] { return local_.bytes().size() > first.bytes().size() + 200000; }, kStreamTimeout));

  const std::string& local = local_.bytes();
  const std::size_t first_at = local.find(first.bytes().substr(0, 4096));
  ASSERT_NE(first_at, std::string::npos);
  EXPECT_EQ(local.compare(first_at, first.bytes().size(), first.bytes()), 0);
  const std::size_t second_at = local.find(second.bytes().substr(0, 4096), first_at + first.bytes().size());
  ASSERT_NE(second_at, std::string::npos) << "the second client's stream follows the first's";
  EXPECT_TRUE(same_stream(local.substr(second_at), second.bytes()));
  EXPECT_TRUE(framepump.running());
}

// The stream as a client got it, cut in front of every keyframe: each piece is
// a run of the camera's stream, and the pieces come in its order. A piece that
// does not go on where the one before ended shows that the client had fallen
// behind and was taken on to that keyframe.
struct ClientPieces {
  bool from_the_stream = true;
  std::size_t skips = 0;
};

ClientPieces pieces_of(const std::string& client, const std::string& stream) {
  std::vector<std::size_t> cuts = positions(client, kDm368Sps);
  if (cuts.empty() || cuts.front() != 0) cuts.insert(cuts.begin(), 0);
  cuts.push_back(client.size());
  ClientPieces pieces;
  std::optional<std::size_t> next;  // where the stream goes on after the last piece
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    if (cuts[i] == cuts[i + 1]) continue;
    const std::string piece = client.substr(cuts[i], cuts[i + 1] - cuts[i]);
    const std::size_t at = stream.find(piece, next.value_or(0));
    if (at == std::string::npos) return ClientPieces{false, pieces.skips};
    if (next && at != *next) ++pieces.skips;
    next = at + piece.size();
  }
  return pieces;
}

// Any host that reaches port 9000 can connect and never read. The camera path
// never waits for it: once it cannot take a chunk whole it gets nothing until
// the next keyframe, so what it does get decodes cleanly.
TEST_F(FramepumpTest, AClientThatStopsReadingHoldsUpNothingAndGoesOnAtAKeyframe) {
  Process framepump = start_streaming();
  ASSERT_TRUE(framepump.wait_for_errors("server is ready at port: 9000\n", kStartTimeout));
  UdtClient client(kVideoServer, kStartTimeout, kSmallReceiveBuffer);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(framepump.wait_for_errors(kClientConnected, kStartTimeout));

  // It reads nothing while the stream goes on.
  const std::size_t connected_at = daemon_.bytes().size();
  const auto past_the_buffers = [&] {
    return daemon_.bytes().size() > connected_at + kPastTheClientsBuffers;
  };
  ASSERT_TRUE(wait_until([&] { return past_the_buffers() || !framepump.running(); }, kStallTimeout));
  ASSERT_TRUE(framepump.running()) << "ended with " << framepump.wait_exit(0ms).value_or(-1) << "\n"
                                   << framepump.errors();

  // Then it reads again: past what was waiting for it, into the stream that
  // framepump went on with.
  const std::size_t waiting = client.bytes().size() + kClientBacklog;
  EXPECT_TRUE(wait_until([&] { return client.bytes().size() > waiting + kGoneOnWith; }, kStreamTimeout))
      << "the client has " << client.bytes().size() << " bytes";
  const ClientPieces pieces = pieces_of(client.bytes(), local_.bytes());
  EXPECT_TRUE(pieces.from_the_stream);
  EXPECT_GT(pieces.skips, 0u) << "it fell behind and missed some of the stream";
  EXPECT_TRUE(framepump.running());
}

TEST_F(FramepumpTest, AVideoServerThatCannotBindLeavesTheStreamGoing) {
  const UniqueFd holder = udp_socket({"0.0.0.0", 9000});
  ASSERT_TRUE(holder);
  Process framepump = start_streaming();
  ASSERT_TRUE(framepump.wait_for_errors("bind: ", kStartTimeout));
  ASSERT_TRUE(wait_for_keyframes(2));
  EXPECT_EQ(framepump.errors().find("server is ready"), std::string::npos);
  EXPECT_TRUE(framepump.running());
}

// ------------------------------------------------- watchdog and the ends

TEST_F(FramepumpTest, ASilentCameraEndsTheProgramWithTen) {
  Process framepump = start_streaming({"--video-silent-after", "800"});
  ASSERT_TRUE(camsim_->wait_for_output("video falling silent\n", kStreamTimeout));
  EXPECT_EQ(framepump.wait_exit(kStreamTimeout), 10) << framepump.errors() << camsim_->output();
  EXPECT_EQ(framepump.errors().find("long delta"), std::string::npos);
  EXPECT_FALSE(local_.datagrams().empty());
}

TEST_F(FramepumpTest, ACameraThatHasSentNothingYetIsWaitedFor) {
  Process framepump = start_streaming({"--video-silent-after", "0"});
  EXPECT_EQ(framepump.wait_exit(2500ms), std::nullopt);
  EXPECT_EQ(framepump.errors().find("received"), std::string::npos);
}

// The watchdog looks once a second at a moment the test cannot see. A gap of
// 560 ms ends the program with 2 at the next read, unless the watchdog looks
// in the 60 ms in which the gap is already over 500 ms: then it ends it with
// 10 first, which is right too. That run is repeated.
TEST_F(FramepumpTest, AReadMoreThan500MsAfterThePreviousEndsTheProgramWithTwo) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    camsim_.reset();
    Process framepump = start_streaming({"--video-stall-after", "1000", "--video-stall-for", "560"});
    const std::optional<int> code = framepump.wait_exit(kStreamTimeout);
    if (code == 10 && attempt < 3) continue;
    EXPECT_EQ(code, 2) << framepump.errors();
    EXPECT_NE(framepump.errors().find(" (delta 5"), std::string::npos);
    EXPECT_TRUE(framepump.errors().ends_with("long delta, exiting\n"));
    return;
  }
}

TEST_F(FramepumpTest, ACameraDisabledLaterEndsTheProgramWithOne) {
  Process framepump = start_streaming();
  ASSERT_TRUE(wait_for_keyframes(1));
  store_relaxed(hud_->camera_disabled, 1);
  EXPECT_EQ(framepump.wait_exit(kStartTimeout), 1);
  EXPECT_TRUE(framepump.output().ends_with("camera disabled\n")) << framepump.output();
}

}  // namespace
}  // namespace qbx::test
