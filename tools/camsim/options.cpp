#include "tools/camsim/options.h"

#include <getopt.h>

#include <random>
#include <string_view>

#include "tools/common/option_values.h"

namespace qbx::camsim {
namespace {

using tools::quoted;

enum OptionId {
  kBind = 256,
  kPort,
  kRefuse,
  kSilentAfter,
  kFragment,
  kSeed,
  kVerbose,
  kKind,
  kMedia,
  kFtp,
  kFtpBind,
};

constexpr option kLongOptions[] = {
    {"bind", required_argument, nullptr, kBind},
    {"port", required_argument, nullptr, kPort},
    {"refuse", no_argument, nullptr, kRefuse},
    {"silent-after", required_argument, nullptr, kSilentAfter},
    {"fragment", optional_argument, nullptr, kFragment},
    {"seed", required_argument, nullptr, kSeed},
    {"verbose", no_argument, nullptr, kVerbose},
    {"kind", required_argument, nullptr, kKind},
    {"media", required_argument, nullptr, kMedia},
    {"ftp", no_argument, nullptr, kFtp},
    {"ftp-bind", required_argument, nullptr, kFtpBind},
    {"video", no_argument, nullptr, kVideo},
    {"video-bind", required_argument, nullptr, kVideoBind},
    {"video-port", required_argument, nullptr, kVideoPort},
    {"video-aud", no_argument, nullptr, kVideoDelimiters},
    {"video-chunk", required_argument, nullptr, kVideoChunk},
    {"video-silent-after", required_argument, nullptr, kVideoSilentAfter},
    {"video-stall-after", required_argument, nullptr, kVideoStallAfter},
    {"video-stall-for", required_argument, nullptr, kVideoStallFor},
    {"video-cache", required_argument, nullptr, kVideoCache},
    {"video-clip", required_argument, nullptr, kVideoClip},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

constexpr std::int64_t kMaxPiece = 255;
constexpr std::int64_t kMaxSilentAfterMs = 24LL * 3600 * 1000;

using Problem = tools::OptionProblem;

Problem set_fragment(const char* value, Options& options) {
  if (!options.fragmenting) options.fragmenting = Fragmenting{};
  if (value == nullptr) return std::nullopt;
  return tools::set_number("--fragment", value, 1, kMaxPiece, options.fragmenting->max_piece);
}

Problem set_kind(std::string_view value, CameraKind& kind) {
  const std::optional<CameraKind> named = camera_kind_named(value);
  if (!named) return "--kind: expected dm368 or ambarella, got " + quoted(value);
  kind = *named;
  return std::nullopt;
}

Problem set_media_dir(std::string_view value, Options& options) {
  if (value.empty()) return "--media: expected a folder";
  options.media_dir = value;
  return std::nullopt;
}

Problem apply_option(int id, const char* value, Options& options, std::optional<std::uint32_t>& seed) {
  switch (id) {
    case kBind: return tools::set_ipv4_address("--bind", value, options.bind_address);
    case kPort: return tools::set_port("--port", value, 0, options.port);
    case kRefuse: options.refuse = true; return std::nullopt;
    case kSilentAfter:
      return tools::set_milliseconds("--silent-after", value, 0, kMaxSilentAfterMs, options.silent_after_ms);
    case kFragment: return set_fragment(value, options);
    case kSeed: return tools::set_number("--seed", value, 0, UINT32_MAX, seed);
    case kVerbose: options.verbose = true; return std::nullopt;
    case kKind: return set_kind(value, options.kind);
    case kMedia: return set_media_dir(value, options);
    case kFtp: options.ftp = true; return std::nullopt;
    case kFtpBind:
      options.ftp = true;
      return tools::set_ipv4_address("--ftp-bind", value, options.ftp_address);
    default: return is_video_option(id) ? apply_video_option(id, value, options.video) : "unknown option";
  }
}

}  // namespace

CommandLine parse_command_line(int argc, char* const argv[]) {
  Options options;
  std::optional<std::uint32_t> seed;
  const auto take = [&](int id, const char* value) { return apply_option(id, value, options, seed); };
  if (const auto end = tools::read_options(argc, argv, "h", kLongOptions, take))
    return tools::command_line_of<Options>(*end);
  if (options.ftp && !options.media_dir) options.media_dir = kDefaultMediaDir;
  if (options.fragmenting) options.fragmenting->seed = seed ? *seed : std::random_device{}();
  return options;
}

const char* usage_text() {
  return "Usage: camsim [OPTION]...\n"
         "A simulated camera for the box: serves one box connection at a time,\n"
         "logs every packet the box sends, acts on its commands and sends the\n"
         "camera's status pushes.\n"
         "\n"
         "  --bind ADDR        address to listen on (default 192.168.1.2)\n"
         "  --port N           port to listen on (default 5678; 0 picks a free one)\n"
         "  --refuse           refuse the box: send \"illegal\" and no pushes\n"
         "  --silent-after MS  send nothing more MS ms after the box connects\n"
         "                     (0: never send anything)\n"
         "  --fragment[=N]     send the stream in random pieces of 1 to N bytes\n"
         "                     (default 8) with short pauses\n"
         "  --seed N           seed of the random pieces (default: random)\n"
         "  --kind KIND        the camera kind: dm368 (the default; video SPS header\n"
         "                     byte 0x67) or ambarella (0x27). Both report camera\n"
         "                     line 1 in the camera status, so the box checks the\n"
         "                     video for its kind\n"
         "  --verbose          also log every push sent\n"
         "  --media DIR        keep the card as files: DIR/DCIM/100MEDIA gets a small\n"
         "                     DJI_NNNN.MOV, .JPG or .DNG for each file the camera\n"
         "                     writes and loses it when the camera deletes it;\n"
         "                     DIR/DCIM/MISC stays empty. The card starts empty, so\n"
         "                     card files left in 100MEDIA are removed at the start\n"
         "  --ftp              serve DIR over anonymous, read-only FTP on\n"
         "                     192.168.1.3:21 as the camera does (pyftpdlib, from\n"
         "                     python3-pyftpdlib), stopped when camsim ends; without\n"
         "                     --media DIR is ./camsim-card\n"
         "  --ftp-bind ADDR    FTP address (default 192.168.1.3; implies --ftp)\n"
         "  -h, --help         show this help\n"
         "\n"
         "Video (any of these turns the video side on):\n"
         "  --video            serve live H.264 video over UDT: a looped 1280x720\n"
         "                     test pattern made with ffmpeg on first use\n"
         "  --video-bind ADDR  video address (default 192.168.1.3)\n"
         "  --video-port N     video port (default 9000; 0 picks a free one)\n"
         "  --video-aud        an access unit delimiter in front of every picture\n"
         "  --video-chunk N    writes of N bytes, each 2 ms after a 1-byte write,\n"
         "                     instead of one picture per write\n"
         "  --video-silent-after MS  send no more video MS ms after a client\n"
         "                     connects, keeping the connection\n"
         "  --video-stall-after MS   once, MS ms after a client connects, leave a\n"
         "                     gap between two writes (see --video-stall-for)\n"
         "  --video-stall-for MS     length of that gap (default 600)\n"
         "  --video-cache DIR  where the clip is kept (default /tmp/camsim-video)\n"
         "  --video-clip FILE  loop this H.264 Annex B file instead\n";
}

}  // namespace qbx::camsim
