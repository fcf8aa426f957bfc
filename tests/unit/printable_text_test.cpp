// Texts from outside as they stand in log lines: escaped so that they stay
// on their line.
#include "common/printable_text.h"

#include <gtest/gtest.h>

#include <string>

#include "daemon/camera/camera_link.h"

namespace qbx {
namespace {

constexpr std::size_t kMax = PrintableText::kMaxChars;

TEST(PrintableText, EscapesWhatCouldEndTheLineOrReachTheTerminal) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"printable ASCII stays", "d-log", "d-log"},
      {"space and the ends of printable ASCII stay", " !black white~", " !black white~"},
      {"a JSON text stays", R"({"cmd":"zoom","value1":"5"})", R"({"cmd":"zoom","value1":"5"})"},
      {"line break", "5600\nset mode photo", "5600\\nset mode photo"},
      {"carriage return", "a\rb", "a\\rb"},
      {"tab", "a\tb", "a\\tb"},
      {"backslash, so that an escape is never ambiguous", "a\\nb", "a\\\\nb"},
      {"escape sequence", "\x1b[2J", "\\x1b[2J"},
      {"other control characters", std::string("\x01\x07\x1f", 3), "\\x01\\x07\\x1f"},
      {"NUL inside the text", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "\x7f", "\\x7f"},
      {"bytes beyond ASCII", "caf\xc3\xa9\xff", "caf\\xc3\\xa9\\xff"},
      {"as long as may be shown", std::string(kMax, 'a'), std::string(kMax, 'a')},
      {"longer is cut", std::string(kMax + 1, 'a'), std::string(kMax, 'a') + "..."},
      {"far longer is cut", std::string(131200, 'a'), std::string(kMax, 'a') + "..."},
      {"an escape that would pass the end is left out whole", std::string(kMax - 1, 'a') + "\n",
       std::string(kMax - 1, 'a') + "..."},
      {"an escape that ends at the end stays", std::string(kMax - 4, 'a') + "\x1b",
       std::string(kMax - 4, 'a') + "\\x1b"},
  };
  for (const Case& c : cases) {
    const PrintableText shown(c.text);
    EXPECT_EQ(shown.view(), c.shown) << c.name;
    EXPECT_EQ(std::string(shown.c_str()), c.shown) << c.name << ": c_str";
  }
}

// A viewer's test frame is printed before it is parsed: a line break in it
// starts no line of its own, and one of any length ends in its line break.
TEST(PrintableText, ATestFrameIsPrintedOnItsOwnLine) {
  struct Case {
    const char* name;
    std::string frame;
    std::string printed;
  };
  const std::string long_frame = "[" + std::string(131199, '5');
  const Case cases[] = {
      {"line break", "[55,0e\ntest command [55]", "test command [55,0e\\ntest command [55]\n55 0e \n"},
      {"escape sequence", "[55,0e\x1b[2K]", "test command [55,0e\\x1b[2K]\n55 0e \n"},
      {"longer than a log line", long_frame,
       "test command " + long_frame.substr(0, PrintableText::kMaxChars) + "...\n"},
  };
  for (const Case& c : cases) {
    HudRecord hud{};
    Records records(hud);
    CameraLink link(records);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    link.send_test_packet(c.frame.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, c.printed) << c.name;
  }
}

}  // namespace
}  // namespace qbx
