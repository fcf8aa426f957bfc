#include "daemon/config/hdmi_modes.h"

#include <gtest/gtest.h>

namespace qbx {
namespace {

TEST(HdmiModes, KnownTextsGiveGroupAndCode) {
  struct Case {
    const char* text;
    int group;
    int code;
  };
  const Case cases[] = {
      {"default", 0, 0},
      {"640x480@60p CEA", 0, 1},
      {"640x480@60p DMT", 1, 4},
      {"1280x720@50p CEA", 0, 19},
      {"1920x1080@50i CEA", 0, 20},
      {"1920x1080@60p CEA", 0, 16},
      {"1920x1080@60p DMT", 1, 82},
      {"1280x1024@75p DMT", 1, 36},
  };
  for (const Case& row : cases) {
    int group = -1;
    int code = -1;
    EXPECT_TRUE(lookup_hdmi_mode(row.text, group, code)) << row.text;
    EXPECT_EQ(group, row.group) << row.text;
    EXPECT_EQ(code, row.code) << row.text;
  }
}

TEST(HdmiModes, UnknownTextsLeaveTheOutputsAlone) {
  const char* cases[] = {
      "", "Default", "1920x1080@60p", "1920x1080@60p cea", "640x480@60p CEA ", "1280x720@60p DMT"};
  for (const char* text : cases) {
    int group = 7;
    int code = 7;
    EXPECT_FALSE(lookup_hdmi_mode(text, group, code)) << '"' << text << '"';
    EXPECT_EQ(group, 7) << '"' << text << '"';
    EXPECT_EQ(code, 7) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace qbx
