// qbxinput, the real program, writing into the sandbox's "/hud_mem". The test
// stands in for the daemon: it maps the record and writes the function tables
// that the daemon builds from its control maps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/control_functions.h"
#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = 10s;

constexpr std::int8_t rc_code(std::string_view name) {
  return control_function_code(kRcFunctions, name);
}
constexpr std::int8_t axis_code(std::string_view name) {
  return control_function_code(kJsAxisFunctions, name);
}
constexpr std::int8_t button_code(std::string_view name) {
  return control_function_code(kJsButtonFunctions, name);
}

struct Outcome {
  int exit_code = -1;
  std::string errors;
};

class QbxInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hud_ = open_hud_record();
    ASSERT_NE(hud_, nullptr);
    // As the daemon leaves them with empty control maps.
    fill_relaxed(hud_->rc_function_table, -1);
    fill_relaxed(hud_->js_axis_function_table, -1);
    fill_relaxed(hud_->js_button_function_table, -1);
  }

  static Process start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{test::bin_path("qbxinput")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Process(argv);
  }

  static Outcome run(const std::vector<std::string>& arguments) {
    Process process = start(arguments);
    const auto exit_code = process.wait_exit(kTimeout);
    EXPECT_TRUE(exit_code.has_value()) << "still running";
    return Outcome{exit_code.value_or(-1), process.errors()};
  }

  static std::string script_file(const std::string& text) {
    const std::string path = test::work_dir() + "/steps.qbx";
    test::write_file(path, text);
    return path;
  }

  HudRecord& hud() const { return *hud_; }

 private:
  HudRecord* hud_ = nullptr;
};

struct FieldCase {
  std::vector<std::string> step;
  std::function<long long(const HudRecord&)> field;
  long long expected;
};

TEST_F(QbxInputTest, EachStepWritesItsField) {
  const FieldCase cases[] = {
      {{"set", "rc", "state", "6"}, [](const HudRecord& h) { return load_relaxed(h.rc_input_state); }, 6},
      {{"set", "rc", "channel", "7", "1234"},
       [](const HudRecord& h) { return load_relaxed(h.rc_channels[7]); },
       1234},
      {{"set", "rc", "channel", "31", "9999"},
       [](const HudRecord& h) { return load_relaxed(h.rc_channels[31]); },
       2500},
      {{"set", "js", "state", "1"}, [](const HudRecord& h) { return load_relaxed(h.joystick_state); }, 1},
      {{"set", "js", "axis", "3", "-40000"},
       [](const HudRecord& h) { return load_relaxed(h.js_axes[3]); },
       -32768},
      {{"press", "js", "button", "4"}, [](const HudRecord& h) { return load_relaxed(h.js_buttons); }, 1 << 4},
      {{"press", "js", "button", "31"},
       [](const HudRecord& h) { return load_relaxed(h.js_buttons); },
       (1 << 4) | (1LL << 31)},
      {{"release", "js", "button", "4"},
       [](const HudRecord& h) { return load_relaxed(h.js_buttons); },
       1LL << 31},
      {{"set", "menu", "1"}, [](const HudRecord& h) { return load_relaxed(h.menu_active); }, 1},
      {{"set menu 0"}, [](const HudRecord& h) { return load_relaxed(h.menu_active); }, 0},
  };
  for (const FieldCase& row : cases) {
    std::string step;
    for (const std::string& word : row.step) step += word + " ";
    const Outcome result = run(row.step);
    ASSERT_EQ(result.exit_code, 0) << step << ": " << result.errors;
    EXPECT_EQ(row.field(hud()), row.expected) << step;
  }
}

TEST_F(QbxInputTest, RcFunctionWritesItsValuesAndEveryChannelMappedToIt) {
  store_relaxed(hud().rc_function_table[2], rc_code("zoom"));
  store_relaxed(hud().rc_function_table[9], rc_code("zoom"));
  store_relaxed(hud().rc_function_table[4], rc_code("tilt"));
  const auto zoom = static_cast<std::size_t>(rc_code("zoom"));

  ASSERT_EQ(run({"set", "rc", "zoom", "0.5"}).exit_code, 0);
  EXPECT_EQ(hud().rc_function_present[zoom], 1);
  EXPECT_DOUBLE_EQ(hud().rc_function_centred[zoom], 0.256);
  EXPECT_DOUBLE_EQ(hud().rc_function_absolute[zoom], 0.75);
  EXPECT_EQ(hud().rc_channels[2], 1756);
  EXPECT_EQ(hud().rc_channels[9], 1756);
  EXPECT_EQ(hud().rc_channels[4], 0) << "tilt's channel";
  EXPECT_EQ(hud().rc_function_present[rc_code("tilt")], 0);

  ASSERT_EQ(run({"set", "rc", "zoom", "-7"}).exit_code, 0) << "held to -1";
  EXPECT_DOUBLE_EQ(hud().rc_function_centred[zoom], -0.512);
  EXPECT_DOUBLE_EQ(hud().rc_function_absolute[zoom], 0.0);
  EXPECT_EQ(hud().rc_channels[2], 988);

  // A function on no channel still has its values.
  const auto iso = static_cast<std::size_t>(rc_code("iso"));
  ASSERT_EQ(run({"set", "rc", "iso", "1"}).exit_code, 0);
  EXPECT_EQ(hud().rc_function_present[iso], 1);
  EXPECT_DOUBLE_EQ(hud().rc_function_absolute[iso], 1.0);
  EXPECT_EQ(hud().rc_channels[2], 988);
}

TEST_F(QbxInputTest, JoystickFunctionMovesEveryAxisAndButtonMappedToIt) {
  store_relaxed(hud().js_axis_function_table[1], axis_code("tilt"));
  store_relaxed(hud().js_axis_function_table[5], axis_code("tilt"));
  store_relaxed(hud().js_axis_function_table[0], axis_code("pan"));
  store_relaxed(hud().js_button_function_table[3], button_code("rec"));
  store_relaxed(hud().js_button_function_table[30], button_code("rec"));
  store_relaxed(hud().js_button_function_table[7], button_code("shot"));

  ASSERT_EQ(run({"set", "js", "tilt", "-1"}).exit_code, 0);
  EXPECT_EQ(hud().js_axes[1], -32767);
  EXPECT_EQ(hud().js_axes[5], -32767);
  EXPECT_EQ(hud().js_axes[0], 0) << "pan's axis";

  ASSERT_EQ(run({"press", "js", "shot"}).exit_code, 0);
  ASSERT_EQ(run({"press", "js", "rec"}).exit_code, 0);
  EXPECT_EQ(hud().js_buttons, (1u << 3) | (1u << 30) | (1u << 7));
  ASSERT_EQ(run({"release", "js", "rec"}).exit_code, 0);
  EXPECT_EQ(hud().js_buttons, 1u << 7);
}

TEST_F(QbxInputTest, JoystickFunctionOnNothingFailsAndWritesNothing) {
  const Outcome axis = run({"set", "js", "dutch", "1"});
  EXPECT_EQ(axis.exit_code, 1);
  EXPECT_EQ(axis.errors, "qbxinput: no joystick axis is mapped to dutch\n");
  const Outcome button = run({"press", "js", "osd"});
  EXPECT_EQ(button.exit_code, 1);
  EXPECT_EQ(button.errors, "qbxinput: no joystick button is mapped to osd\n");
  for (const std::int16_t value : hud().js_axes) EXPECT_EQ(value, 0);
  EXPECT_EQ(hud().js_buttons, 0u);

  // A script reports the line and goes on with the rest.
  const Outcome script = run({"--script", script_file("at 0 s set js dutch 1\nat 0 s set menu 1\n")});
  EXPECT_EQ(script.exit_code, 1);
  EXPECT_NE(script.errors.find("line 1: no joystick axis is mapped to dutch"), std::string::npos)
      << script.errors;
  EXPECT_EQ(hud().menu_active, 1);
}

TEST_F(QbxInputTest, ClearCentresEverything) {
  ASSERT_EQ(run({"set rc state 6"}).exit_code, 0);
  ASSERT_EQ(run({"set rc channel 0 2000"}).exit_code, 0);
  ASSERT_EQ(run({"set rc pan 1"}).exit_code, 0);
  ASSERT_EQ(run({"set js state 1"}).exit_code, 0);
  ASSERT_EQ(run({"set js axis 15 1000"}).exit_code, 0);
  ASSERT_EQ(run({"press js button 9"}).exit_code, 0);

  ASSERT_EQ(run({"clear", "rc"}).exit_code, 0);
  ASSERT_EQ(run({"clear", "js"}).exit_code, 0);
  EXPECT_EQ(hud().rc_input_state, 0);
  for (const std::int16_t pulse : hud().rc_channels) EXPECT_EQ(pulse, 1500);
  for (const std::int16_t present : hud().rc_function_present) EXPECT_EQ(present, 0);
  for (const double centred : hud().rc_function_centred) EXPECT_EQ(centred, 0.0);
  for (const double absolute : hud().rc_function_absolute) EXPECT_EQ(absolute, 0.5);
  EXPECT_EQ(hud().joystick_state, 0);
  for (const std::int16_t value : hud().js_axes) EXPECT_EQ(value, 0);
  EXPECT_EQ(hud().js_buttons, 0u);
}

TEST_F(QbxInputTest, ScriptRunsEachStepAtItsTime) {
  const std::string path = script_file(
      "# two steps well apart\n"
      "at 0.1 s set rc channel 3 1100\n"
      "\n"
      "at 1.5 s set rc channel 4 1900   # the second\n");
  const auto started = Clock::now();
  Process qbxinput = start({"--script", path});
  ASSERT_TRUE(test::wait_until([&] { return load_relaxed(hud().rc_channels[3]) == 1100; }, kTimeout))
      << qbxinput.errors();
  EXPECT_EQ(load_relaxed(hud().rc_channels[4]), 0) << "the second step came with the first";
  ASSERT_TRUE(test::wait_until([&] { return load_relaxed(hud().rc_channels[4]) == 1900; }, kTimeout))
      << qbxinput.errors();
  EXPECT_GE(Clock::now() - started, 1500ms) << "the second step came before its time";
  EXPECT_EQ(qbxinput.wait_exit(kTimeout), 0) << qbxinput.errors();
}

TEST_F(QbxInputTest, BadScriptLineIsReportedBeforeAnythingIsWritten) {
  const std::string path = script_file(
      "at 0 s set menu 1\n"
      "# then\n"
      "at 0.1 s set rc pann 1\n");
  const Outcome result = run({"--script", path});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.errors, "qbxinput: " + path + ": line 3: unknown RC function 'pann'\n");
  EXPECT_EQ(hud().menu_active, 0);
}

}  // namespace
}  // namespace qbx
