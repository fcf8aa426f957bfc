#include "daemon/camera_commands/video_commands.h"

#include <cstdint>
#include <string_view>

#include "common/log.h"
#include "common/named_entry.h"
#include "common/printable_text.h"
#include "daemon/camera_commands/gimbal_and_button_packets.h"
#include "daemon/media/local_display.h"

namespace qbx {
namespace {

constexpr std::uint8_t kAspectRatioId = 0x12;
constexpr std::uint8_t kAntiFlickerId = 0x46;
constexpr std::uint8_t kVideoStandardId = 0x66;
// The video standard goes out twice in a row, each copy numbered anew.
constexpr int kVideoStandardRepeats = 2;

struct Resolution {
  std::string_view name;
  int width;
  int height;
  int fps;
};
constexpr Resolution kResolutions[] = {
    {"4096x2160@25", 4096, 2160, 25}, {"4096x2160@24", 4096, 2160, 24}, {"3840x2160@30", 3840, 2160, 30},
    {"3840x2160@25", 3840, 2160, 25}, {"3840x2160@24", 3840, 2160, 24}, {"2704x1520@30", 2704, 1520, 30},
    {"2704x1520@25", 2704, 1520, 25}, {"2704x1520@24", 2704, 1520, 24}, {"1920x1080@60", 1920, 1080, 60},
    {"1920x1080@50", 1920, 1080, 50}, {"1920x1080@48", 1920, 1080, 48}, {"1920x1080@30", 1920, 1080, 30},
    {"1920x1080@25", 1920, 1080, 25}, {"1920x1080@24", 1920, 1080, 24}, {"1280x720@60", 1280, 720, 60},
    {"1280x720@50", 1280, 720, 50},   {"1280x720@48", 1280, 720, 48},   {"1280x720@30", 1280, 720, 30},
    {"1280x720@25", 1280, 720, 25},   {"1280x720@24", 1280, 720, 24},   {"1920x1080@120", 1920, 1080, 120},
};

struct NamedCode {
  std::string_view name;
  std::uint8_t code;
};
constexpr NamedCode kAspectRatios[] = {{"4:3", 0x00}, {"16:9", 0x01}};
constexpr NamedCode kVideoStandards[] = {{"PAL", 0x00}, {"NTSC", 0x01}};
constexpr NamedCode kAntiFlicker[] = {{"auto", 0x00}, {"50", 0x01}, {"60", 0x02}};

}  // namespace

void VideoCommands::resolution(const JsonCommand& command) {
  if (const Resolution* size = find_named(kResolutions, command.param()))
    operations_.set_video_resolution(size->width, size->height, size->fps);
}

void VideoCommands::aspect_ratio(const JsonCommand& command) {
  const NamedCode* ratio = find_named(kAspectRatios, command.param());
  if (ratio == nullptr) return;
  log_line("set image aspect ratio %s\n", printable(command.param()).c_str());
  send_command(link_, camera_setting(kAspectRatioId), {0x00, ratio->code});
  restart_local_display();
}

void VideoCommands::video_standard(const JsonCommand& command) {
  const NamedCode* standard = find_named(kVideoStandards, command.param());
  if (standard == nullptr) return;
  log_line("set video standard %s\n", printable(command.param()).c_str());
  send_command(link_, camera_setting(kVideoStandardId), {standard->code}, kVideoStandardRepeats);
}

void VideoCommands::anti_flicker(const JsonCommand& command) {
  const NamedCode* mode = find_named(kAntiFlicker, command.param());
  if (mode == nullptr) return;
  log_line("set anti-flicker %s\n", printable(command.param()).c_str());
  send_command(link_, camera_setting(kAntiFlickerId), {mode->code});
}

}  // namespace qbx
