#include "tests/system/livecastd_fixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/system/framepump_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using std::chrono::milliseconds;

// The states of the sockets of this network namespace in a table of
// /proc/net ("tcp", "udp") whose local port is `port`; "01" is an
// established TCP connection.
std::vector<std::string> socket_states(const std::string& table, std::uint16_t port) {
  char local_port[8];
  std::snprintf(local_port, sizeof local_port, ":%04X", port);
  std::istringstream lines(read_file("/proc/net/" + table).value_or(""));
  std::vector<std::string> states;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.ends_with(local_port)) states.push_back(state);
  }
  return states;
}

// The NAL units of an Annex B stream, each with its start code.
std::vector<std::string_view> annex_b_units(std::string_view stream) {
  std::vector<std::size_t> starts;
  for (std::size_t at = stream.find("\0\0\x01"sv); at != std::string_view::npos;
       at = stream.find("\0\0\x01"sv, at + 3)) {
    starts.push_back(at > 0 && stream[at - 1] == '\0' ? at - 1 : at);
  }
  std::vector<std::string_view> units;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.size();
    units.push_back(stream.substr(starts[i], end - starts[i]));
  }
  return units;
}

// A test pattern like camsim's own, 1280 x 720 at 30 pictures a second with
// a key frame every 15, whose repeated SPS and PPS are taken out.
void make_clip_with_parameter_sets_once(const std::string& path) {
  const std::string encoded = path + ".encoded";
  Process ffmpeg({"ffmpeg",
                  "-nostdin",
                  "-loglevel",
                  "error",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc2=size=1280x720:rate=30:duration=4",
                  "-c:v",
                  "libx264",
                  "-preset",
                  "ultrafast",
                  "-pix_fmt",
                  "yuv420p",
                  "-g",
                  "15",
                  "-keyint_min",
                  "15",
                  "-sc_threshold",
                  "0",
                  "-bf",
                  "0",
                  "-f",
                  "h264",
                  encoded});
  ASSERT_EQ(ffmpeg.wait_exit(kProbeTimeout), 0) << ffmpeg.errors();
  const std::string stream = read_file(encoded).value_or("");
  std::string kept;
  int parameter_sets = 0;
  bool pictures_began = false;
  for (const std::string_view unit : annex_b_units(stream)) {
    const int type = static_cast<std::uint8_t>(unit[unit.find('\x01') + 1]) & 0x1F;
    const bool parameter_set = type == kH264Sps || type == kH264Pps;
    pictures_began = pictures_began || type == kH264Slice || type == kH264KeySlice;
    if (parameter_set && pictures_began) continue;
    parameter_sets += parameter_set ? 1 : 0;
    kept += unit;
  }
  ASSERT_EQ(parameter_sets, 2) << "one SPS and one PPS, in front of the first picture";
  ASSERT_TRUE(write_file(path, kept));
}

}  // namespace

milliseconds unit_restart_delay() {
  constexpr std::string_view kKey = "\nRestartSec=";
  const std::string unit = read_file(source_path("deploy/systemd/livecastd.service.in")).value_or("");
  const std::size_t at = unit.find(kKey);
  if (at == std::string::npos) return milliseconds(-1);
  const std::size_t start = at + kKey.size();
  const std::string value = unit.substr(start, unit.find('\n', start) - start);
  const long number = std::strtol(value.c_str(), nullptr, 10);
  return value.ends_with("ms") ? milliseconds(number) : milliseconds(number * 1000);
}

milliseconds cpu_time(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // utime and stime are fields 14 and 15; the state, field 3, comes first here.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::strtol(field.c_str(), nullptr, 10);
  }
  return milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

int connections_to_server() {
  const std::vector<std::string> states = socket_states("tcp", kRtspServer.port);
  return static_cast<int>(std::count(states.begin(), states.end(), "01"));
}

bool udp_port_bound(std::uint16_t port) {
  return !socket_states("udp", port).empty();
}

UniqueFd take_server_port() {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kRtspServer.port);
  if (!fd || bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 4) != 0) {
    return {};
  }
  return fd;
}

bool answers_describe() {
  RtspClient client(kRtspServer, kRtspPath, kAnswerTimeout);
  const std::optional<RtspAnswer> answer = client.describe();
  return answer && answer->status == 200 && answer->body.find("H264") != std::string::npos;
}

bool answers_options() {
  RtspClient client(kRtspServer, kRtspPath, kAnswerTimeout);
  const std::optional<RtspAnswer> answer = client.options();
  return answer && answer->status == 200;
}

bool refuses_connections() {
  return RtspClient(kRtspServer, kRtspPath, kAnswerTimeout).refused();
}

bool register_with_daemon(const TestViewer& viewer) {
  return wait_until(
      [&] {
        viewer.register_viewer();
        return viewer.wait_for_reply(200ms);
      },
      kStartTimeout);
}

void send_rtsp_setting(const TestViewer& viewer, bool enabled) {
  viewer.send(viewer_frame(std::string(R"({"cmd":"updateparam","name":"rtsp_enabled","value":")") +
                           (enabled ? "1" : "0") + "\"}"));
}

std::optional<FirstKeyPicture> first_key_picture(RtspClient& client) {
  FirstKeyPicture first;
  bool sps = false;
  bool pps = false;
  bool key = false;
  while (const std::optional<RtpPacket> packet = client.next_packet(kPictureTimeout)) {
    for (const int type : h264_units_begun(packet->payload)) {
      sps = sps || type == kH264Sps;
      pps = pps || type == kH264Pps;
      if (type == kH264KeySlice && !key) {
        key = true;
        first.with_parameter_sets = sps && pps;
      }
    }
    if (!packet->marker) continue;
    if (key) {
      first.whole = packet->arrived;
      return first;
    }
    ++first.pictures_before;
    sps = pps = false;
  }
  return std::nullopt;
}

std::vector<KeyPicture> follow_pictures(RtspClient& client, int pictures) {
  std::vector<KeyPicture> keys;
  bool key = false;
  for (int number = 0; number < pictures;) {
    const std::optional<RtpPacket> packet = client.next_packet(kPictureTimeout);
    if (!packet) break;
    for (const int type : h264_units_begun(packet->payload)) key = key || type == kH264KeySlice;
    if (!packet->marker) continue;
    if (key) keys.push_back({number, packet->arrived});
    key = false;
    ++number;
  }
  return keys;
}

Process start_probe(const std::string& transport) {
  return Process({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-read_intervals", "%+4",
                  "-show_frames", "-show_entries", "frame=key_frame,width,height", "-of", "compact=p=0",
                  "rtsp://127.0.0.1:8554/live"});
}

std::vector<DecodedPicture> decoded_pictures(const std::string& probe_output) {
  std::vector<DecodedPicture> pictures;
  std::istringstream lines(probe_output);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream pairs(line);
    for (std::string pair; std::getline(pairs, pair, '|');) {
      const std::size_t equals = pair.find('=');
      if (equals != std::string::npos) fields[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    if (!fields.contains("key_frame")) continue;
    pictures.push_back({fields["key_frame"] == "1", std::atoi(fields["width"].c_str()),
                        std::atoi(fields["height"].c_str())});
  }
  return pictures;
}

void LivecastdChainTest::start_chain(const std::vector<std::string>& camsim_options) {
  QBX_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(rig_.ready());
  camsim_.emplace(start_camsim(rig_, camsim_options));
  write_file(work_dir() + "/quillerbandix.conf", "camera_iface=qbxcam0\nrtsp_enabled=1\n");
  daemon_.emplace(std::vector<std::string>{bin_path("quillerbandix")});
  packetpump_.emplace(std::vector<std::string>{bin_path("packetpump"), "-i", "qbxcam0"});
  // framepump checks the stream's kind only once the camera has said so.
  ASSERT_TRUE(wait_until(
      [&] {
        const SharedMapping hud(kHudRecordName);
        return hud.holds<HudRecord>() && load_relaxed(hud.as<HudRecord>().cam_status_44) == 1;
      },
      kStartTimeout))
      << daemon_->errors() << packetpump_->errors();
  framepump_.emplace(std::vector<std::string>{bin_path("framepump"), "-i", "qbxcam0"});
}

std::string LivecastdChainTest::logs() const {
  return "\ndaemon:\n" + daemon_->errors() + "\nframepump:\n" + framepump_->errors();
}

void LivecastdParameterSetsOnceTest::SetUp() {
  QBX_REQUIRE_TOOL("ffmpeg");
  const std::string clip = sandbox_dir() + "/parameter-sets-once.h264";
  ASSERT_NO_FATAL_FAILURE(make_clip_with_parameter_sets_once(clip));
  ASSERT_NO_FATAL_FAILURE(start_chain({"--video-clip", clip}));
}

void LivecastdSettingTest::start_daemon(const char* config) {
  write_file(work_dir() + "/quillerbandix.conf", config);
  daemon_.emplace(std::vector<std::string>{bin_path("quillerbandix")});
  ASSERT_TRUE(register_with_daemon(viewer_)) << daemon_->errors();
}

bool LivecastdSettingTest::wait_two_passes() const {
  const SharedMapping config(kConfigRecordName);
  if (!config.holds<ConfigRecord>()) return false;
  const ConfigRecord& record = config.as<ConfigRecord>();
  for (int pass = 0; pass < 2; ++pass) {
    const std::int32_t before = load_relaxed(record.heartbeat_ms);
    if (!wait_until([&] { return load_relaxed(record.heartbeat_ms) != before; }, kSettingTimeout))
      return false;
  }
  return true;
}

}  // namespace qbx::test
