#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "common/log.h"
#include "common/printable_text.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/exposure_tables.h"
#include "daemon/camera/packet_sender.h"

namespace qbx {
namespace {

constexpr std::uint8_t kImageModeId = 0x1E;
constexpr std::uint8_t kApertureId = 0x26;
constexpr std::uint8_t kShutterId = 0x28;
constexpr std::uint8_t kIsoId = 0x2A;
constexpr std::uint8_t kEvId = 0x2E;

struct CodedValue {
  int value;
  std::uint8_t code;
};
constexpr CodedValue kIsoValues[] = {{100, 3}, {200, 4}, {400, 5}, {800, 6}, {1600, 7}, {3200, 8}, {6400, 9}};

// Exposure compensation in thirds of a stop; only these exact values count.
struct EvStep {
  double ev;
  std::uint8_t code;
};
constexpr EvStep kEvSteps[] = {
    {3.0, 0x19},  {2.7, 0x18},  {2.3, 0x17},  {2.0, 0x16},  {1.7, 0x15},  {1.3, 0x14},  {1.0, 0x13},
    {0.7, 0x12},  {0.3, 0x11},  {0.0, 0x10},  {-0.3, 0x0F}, {-0.7, 0x0E}, {-1.0, 0x0D}, {-1.3, 0x0C},
    {-1.7, 0x0B}, {-2.0, 0x0A}, {-2.3, 0x09}, {-2.7, 0x08}, {-3.0, 0x07},
};

struct NamedCode {
  std::string_view name;
  std::uint8_t code;
};
constexpr NamedCode kImageModes[] = {{"auto", 1}, {"shutter", 2}, {"aperture", 3}, {"manual", 4}};

std::uint8_t code_of(std::span<const CodedValue> table, int value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.code;
  }
  return 0;
}

std::optional<std::uint8_t> code_of(std::span<const NamedCode> table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return entry.code;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> ev_code(double ev) {
  for (const auto& step : kEvSteps) {
    if (step.ev == ev) return step.code;
  }
  return std::nullopt;
}

// The three code bytes of a shutter text; 00 00 00 for a text the camera
// does not know.
std::array<std::uint8_t, 3> shutter_code(std::string_view text) {
  const auto index = shutter_index_of(text);
  if (!index) return {};
  const std::uint32_t code = kShutterCodes[static_cast<std::size_t>(*index)];
  return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
          static_cast<std::uint8_t>(code >> 16)};
}

// The f-number in hundredths, formed in single precision and truncated.
std::uint16_t aperture_hundredths(float f_number) {
  const float hundredths = f_number * 100.0f;
  if (!(hundredths > 0.0f)) return 0;
  if (hundredths >= 65535.0f) return 0xFFFF;
  return static_cast<std::uint16_t>(hundredths);
}

}  // namespace

void CameraOperations::set_ev(double ev) {
  log_line("set EV %1.1f\n", ev);
  if (const auto code = ev_code(ev)) send_command(link_, camera_setting(kEvId), {*code});
}

void CameraOperations::set_iso(int iso) {
  log_line("set iso %d\n", iso);
  send_command(link_, camera_setting(kIsoId), {code_of(kIsoValues, iso)});
}

void CameraOperations::set_shutter(const char* text) {
  log_line("set shutter %s\n", printable(text).c_str());
  const auto code = shutter_code(text);
  send_command(link_, camera_setting(kShutterId), {0x01, code[0], code[1], code[2]});
}

void CameraOperations::set_aperture(float f_number) {
  log_line("set aperture %1.2f\n", static_cast<double>(f_number));
  const std::uint16_t hundredths = aperture_hundredths(f_number);
  send_command(link_, camera_setting(kApertureId), {low_byte(hundredths), high_byte(hundredths)});
}

void CameraOperations::set_image_mode(const char* text) {
  log_line("set image mode %s\n", printable(text).c_str());
  if (const auto mode = code_of(kImageModes, text))
    send_command(link_, camera_setting(kImageModeId), {*mode, 0x00});
}

}  // namespace qbx
