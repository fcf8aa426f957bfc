#include "daemon/config/hdmi_modes.h"

#include <string_view>

namespace qbx {

namespace {

constexpr int kCea = 0;
constexpr int kDmt = 1;

struct HdmiMode {
  std::string_view text;
  int group;
  int code;
};

// Codes are the CEA-861 and VESA DMT mode numbers.
constexpr HdmiMode kHdmiModes[] = {
    {"default", kCea, 0},
    {"640x480@60p CEA", kCea, 1},
    {"1280x720@50p CEA", kCea, 19},
    {"1280x720@60p CEA", kCea, 4},
    {"1920x1080@50i CEA", kCea, 20},
    {"1920x1080@50p CEA", kCea, 31},
    {"1920x1080@60i CEA", kCea, 5},
    {"1920x1080@60p CEA", kCea, 16},
    {"640x480@60p DMT", kDmt, 4},
    {"640x480@75p DMT", kDmt, 6},
    {"800x600@60p DMT", kDmt, 9},
    {"800x600@75p DMT", kDmt, 11},
    {"1024x768@60p DMT", kDmt, 16},
    {"1024x768@75p DMT", kDmt, 18},
    {"1152x864@75p DMT", kDmt, 21},
    {"1280x1024@60p DMT", kDmt, 35},
    {"1280x1024@75p DMT", kDmt, 36},
    {"1920x1080@60p DMT", kDmt, 82},
};

}  // namespace

bool lookup_hdmi_mode(const char* mode_text, int& group, int& code) {
  if (mode_text == nullptr) return false;
  for (const HdmiMode& mode : kHdmiModes) {
    if (mode.text == mode_text) {
      group = mode.group;
      code = mode.code;
      return true;
    }
  }
  return false;
}

}  // namespace qbx
