#include "tools/qbxview/options.h"

#include <cjson/cJSON.h>
#include <getopt.h>

#include <cmath>
#include <string_view>

#include "tools/common/option_values.h"

namespace qbx::qbxview {
namespace {

using tools::parse_integer;
using tools::quoted;

enum OptionId {
  kHost = 256,
  kPort,
  kOnlyData,
  kJson,
  kSend,
  kGimbal,
  kLocalVideo,
  kVideo,
  kAudio,
  kCount,
  kDuration,
  kNoRegister,
  kRelay,
  kStats,
};

constexpr option kLongOptions[] = {
    {"host", required_argument, nullptr, kHost},
    {"port", required_argument, nullptr, kPort},
    {"only-data", no_argument, nullptr, kOnlyData},
    {"json", no_argument, nullptr, kJson},
    {"send", required_argument, nullptr, kSend},
    {"gimbal", required_argument, nullptr, kGimbal},
    {"local-video", required_argument, nullptr, kLocalVideo},
    {"video", required_argument, nullptr, kVideo},
    {"audio", required_argument, nullptr, kAudio},
    {"count", required_argument, nullptr, kCount},
    {"duration", required_argument, nullptr, kDuration},
    {"no-register", no_argument, nullptr, kNoRegister},
    {"relay", required_argument, nullptr, kRelay},
    {"stats", no_argument, nullptr, kStats},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

constexpr double kMaxDurationSeconds = 365.0 * 24 * 3600;

using Problem = tools::OptionProblem;

bool is_json_object(std::string_view text) {
  const char* parsed_to = nullptr;
  cJSON* json = cJSON_ParseWithLengthOpts(text.data(), text.size(), &parsed_to, false);
  const bool whole_object = cJSON_IsObject(json) && parsed_to == text.data() + text.size();
  cJSON_Delete(json);
  return whole_object;
}

// The box takes a payload that starts with '{' for a JSON command.
Problem add_json_command(std::string_view value, Options& options) {
  if (value.empty() || value.front() != '{' || !is_json_object(value)) {
    return "--send: expected one JSON object starting with '{', got " + quoted(value);
  }
  if (value.size() > kMaxJsonCommand) {
    return "--send: the box keeps at most " + std::to_string(kMaxJsonCommand) + " characters, got " +
           std::to_string(value.size());
  }
  options.commands.emplace_back(std::in_place_type<JsonCommand>, JsonCommand{std::string(value)});
  return std::nullopt;
}

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',')) {
    parts.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  parts.push_back(text);
  return parts;
}

Problem add_gimbal_command(std::string_view value, Options& options) {
  const auto parts = split_commas(value);
  const auto kind = parts.size() == 3 ? parse_integer(parts[0], 0, 255) : std::nullopt;
  const auto first = parts.size() == 3 ? parse_integer(parts[1], INT16_MIN, INT16_MAX) : std::nullopt;
  const auto second = parts.size() == 3 ? parse_integer(parts[2], INT16_MIN, INT16_MAX) : std::nullopt;
  if (!kind || !first || !second) {
    return "--gimbal: expected KIND,V1,V2 with KIND 0-255 and values -32768-32767, got " + quoted(value);
  }
  const GimbalCommand command{static_cast<std::uint8_t>(*kind), static_cast<std::int16_t>(*first),
                              static_cast<std::int16_t>(*second)};
  options.commands.emplace_back(std::in_place_type<GimbalCommand>, command);
  return std::nullopt;
}

Problem add_local_video_command(std::string_view value, Options& options) {
  if (value != "on" && value != "off") return "--local-video: expected on or off, got " + quoted(value);
  options.commands.emplace_back(std::in_place_type<LocalVideoCommand>, LocalVideoCommand{value == "on"});
  return std::nullopt;
}

Problem set_path(std::string_view name, std::string_view value, std::string& path) {
  if (value.empty()) return std::string(name) + ": expected a file name";
  path = value;
  return std::nullopt;
}

Problem set_duration(std::string_view value, Options& options) {
  const std::optional<double> seconds = tools::parse_positive_number(value, kMaxDurationSeconds);
  const auto milliseconds = seconds ? std::llround(*seconds * 1000) : 0;
  if (milliseconds < 1) return "--duration: expected a positive number of seconds, got " + quoted(value);
  options.duration = std::chrono::milliseconds(milliseconds);
  return std::nullopt;
}

Problem set_relay(std::string_view value, Options& options) {
  RelayAddress relay;
  Problem problem = tools::set_ipv4_endpoint("--relay", value, 1, relay.host, relay.port);
  if (!problem) options.relay = relay;
  return problem;
}

Problem apply_option(int id, std::string_view value, Options& options) {
  switch (id) {
    case kHost: return tools::set_ipv4_address("--host", value, options.host);
    case kPort: return tools::set_port("--port", value, 1, options.port);
    case kOnlyData: options.only_data = true; return std::nullopt;
    case kJson: options.format = OutputFormat::Json; return std::nullopt;
    case kSend: return add_json_command(value, options);
    case kGimbal: return add_gimbal_command(value, options);
    case kLocalVideo: return add_local_video_command(value, options);
    case kVideo: return set_path("--video", value, options.video_path);
    case kAudio: return set_path("--audio", value, options.audio_path);
    case kCount: return tools::set_count("--count", value, options.count);
    case kDuration: return set_duration(value, options);
    case kNoRegister: options.register_viewer = false; return std::nullopt;
    case kRelay: return set_relay(value, options);
    case kStats: options.stats = true; return std::nullopt;
    default: return "unknown option";
  }
}

Problem check_combination(const Options& options, bool box_address_given) {
  if (options.relay && box_address_given)
    return "--relay: the relay server knows the box; no --host or --port";
  const bool media = !options.video_path.empty() || !options.audio_path.empty();
  if (options.only_data && media) return "--only-data gets no video or audio for --video or --audio";
  if (options.register_viewer) return std::nullopt;
  if (options.commands.empty()) return "--no-register needs a command: --send, --gimbal or --local-video";
  if (options.only_data || media || options.count || options.duration || options.stats) {
    return "--no-register only sends; it takes no --only-data, --video, --audio, --count, --duration or "
           "--stats";
  }
  return std::nullopt;
}

}  // namespace

CommandLine parse_command_line(int argc, char* const argv[]) {
  Options options;
  bool box_address_given = false;
  const auto take = [&](int id, const char* value) {
    box_address_given = box_address_given || id == kHost || id == kPort;
    return apply_option(id, value != nullptr ? value : "", options);
  };
  if (const auto end = tools::read_options(argc, argv, "h", kLongOptions, take))
    return tools::command_line_of<Options>(*end);
  if (Problem problem = check_combination(options, box_address_given)) return UsageError{*problem};
  return options;
}

const char* usage_text() {
  return "Usage: qbxview [options]\n"
         "Registers with a Quillerbandix box as a viewer, prints each status message\n"
         "it sends as one line, and sends commands to it.\n"
         "\n"
         "  --host ADDR           box address, dotted IPv4 (default 127.0.0.1)\n"
         "  --port N              box UDP port (default 4242)\n"
         "  --relay ADDR:PORT     reach the box through its relay server at ADDR:PORT\n"
         "                        instead of --host and --port\n"
         "  --only-data           receive status messages only, no video or audio\n"
         "  --json                print one JSON object per line\n"
         "  --send JSON           send a JSON command, e.g. '{\"cmd\":\"configrequest\"}'\n"
         "  --gimbal KIND,V1,V2   send a gimbal command (KIND 0-255, V1 and V2 -32768-32767)\n"
         "  --local-video on|off  switch the box's local copy of the video on or off\n"
         "  --video FILE          append the video stream to FILE as it arrives\n"
         "  --audio FILE          append the audio stream to FILE as it arrives\n"
         "  --count N             exit after N decoded status messages\n"
         "  --duration SECONDS    exit after SECONDS\n"
         "  --stats               print a line every second: status messages, video and\n"
         "                        audio frames and bytes per second, and the frames lost\n"
         "                        and reordered so far\n"
         "  --no-register         only send the commands, then exit\n"
         "  --help                show this help\n"
         "\n"
         "Commands go out in the order given, right after the first registration.\n"
         "Frames that arrive out of order within half a second are reported as\n"
         "reordered; only frames still missing then count as lost. The box numbers\n"
         "the frames of every channel together, so --only-data counts neither.\n"
         "Exit status: 0 done, 1 failure, 2 bad command line, 3 no box answered.\n";
}

}  // namespace qbx::qbxview
