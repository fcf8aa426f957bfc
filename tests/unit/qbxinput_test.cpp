// qbxinput's parsers: the words of one step, a script of timed steps and the
// command line. What the steps write is checked against the real program in
// the system test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/qbxinput/options.h"
#include "tools/qbxinput/script.h"
#include "tools/qbxinput/step_parser.h"

namespace qbx::qbxinput {
namespace {

using std::chrono::milliseconds;

ParsedStep parse_line(std::string_view line) {
  return parse_step(split_words(line));
}

struct StepCase {
  std::string_view line;
  Step step;
};

TEST(StepParser, TurnsEachFormIntoItsStepWithNumbersHeldToTheirRanges) {
  const StepCase cases[] = {
      {"set rc state 6", SetRcState{6}},
      {"set rc state 300", SetRcState{255}},
      {"set rc state -4", SetRcState{0}},
      {"set rc pan 1.0", SetRcFunction{0, 1.0}},
      {"set rc zoom -0.25", SetRcFunction{6, -0.25}},
      {"set rc iso 7", SetRcFunction{13, 1.0}},
      {"set rc onboard-rec -3e5", SetRcFunction{22, -1.0}},
      {"set rc channel 0 1500", SetRcChannel{0, 1500}},
      {"set rc channel 31 9000", SetRcChannel{31, 2500}},
      {"set rc channel 5 -7", SetRcChannel{5, 500}},
      {"set rc channel 5 1e10", SetRcChannel{5, 2500}},
      {"set js state 1", SetJsState{1}},
      {"set js axis 15 -40000", SetJsAxis{15, -32768}},
      {"set js axis 0 32767", SetJsAxis{0, 32767}},
      {"set js dzoom 0.5", SetJsAxisFunction{6, 0.5}},
      {"set js pan -2", SetJsAxisFunction{0, -1.0}},
      {"press js button 31", SetJsButton{31, true}},
      {"release js button 0", SetJsButton{0, false}},
      {"press js rec", SetJsButtonFunction{23, true}},
      {"release js onboard-rec", SetJsButtonFunction{26, false}},
      {"set menu 1", SetMenu{true}},
      {"set menu 0", SetMenu{false}},
      {"set menu 9", SetMenu{true}},
      {"clear rc", ClearRc{}},
      {"clear js", ClearJs{}},
      {"  set\trc   tilt 0 \r", SetRcFunction{1, 0.0}},
  };
  for (const StepCase& row : cases) {
    const ParsedStep parsed = parse_line(row.line);
    const auto* problem = std::get_if<StepProblem>(&parsed);
    ASSERT_EQ(problem, nullptr) << row.line << ": " << problem->message;
    EXPECT_TRUE(std::get<Step>(parsed) == row.step) << row.line;
  }
}

struct BadStepCase {
  std::string_view line;
  std::string_view message;
};

TEST(StepParser, RefusesABadStepSayingWhatIsWrong) {
  const BadStepCase cases[] = {
      {"", "expected a step, got nothing"},
      {"jump rc pan 1", "expected set, press, release or clear, got 'jump'"},
      {"set rc", "expected 'set rc ...', 'set js ...' or 'set menu 1|0'"},
      {"set tv pan 1", "expected rc, js or menu after 'set', got 'tv'"},
      {"set rc pann 1", "unknown RC function 'pann'"},
      {"set rc Pan 1", "unknown RC function 'Pan'"},
      {"set rc pan", "expected 'set rc FUNCTION V', got 3 words"},
      {"set rc pan 1 2", "expected 'set rc FUNCTION V', got 5 words"},
      {"set rc pan abc", "expected a stick position from -1 to 1, got 'abc'"},
      {"set rc pan nan", "expected a stick position from -1 to 1, got 'nan'"},
      {"set rc pan inf", "expected a stick position from -1 to 1, got 'inf'"},
      {"set rc pan 1e999", "expected a stick position from -1 to 1, got '1e999'"},
      {"set rc pan 0.5x", "expected a stick position from -1 to 1, got '0.5x'"},
      {"set rc state 6.5", "expected a whole number for the RC state, got '6.5'"},
      {"set rc state", "expected 'set rc state N', got 3 words"},
      {"set rc channel 32 1500", "expected an RC channel from 0 to 31, got '32'"},
      {"set rc channel -1 1500", "expected an RC channel from 0 to 31, got '-1'"},
      {"set rc channel 3 1500.5", "expected a whole number of microseconds, got '1500.5'"},
      {"set rc channel 3", "expected 'set rc channel N US', got 4 words"},
      {"set js state x", "expected a whole number for the joystick state, got 'x'"},
      {"set js axis 16 0", "expected a joystick axis from 0 to 15, got '16'"},
      {"set js axis 1 0.5", "expected a whole number for the axis, got '0.5'"},
      {"set js zoom 1", "unknown joystick axis function 'zoom'"},
      {"set js tilt", "expected 'set js FUNCTION V', got 3 words"},
      {"press js pan", "unknown joystick button function 'pan'"},
      {"press js zoom-in 1", "expected 'press js BUTTON_FUNCTION'"},
      {"release js button 32", "expected a joystick button from 0 to 31, got '32'"},
      {"release js button", "expected 'release js button I'"},
      {"press rc pan", "expected 'press js BUTTON_FUNCTION' or 'press js button I'"},
      {"set menu", "expected 'set rc ...', 'set js ...' or 'set menu 1|0'"},
      {"set menu on", "expected 1 or 0 for the menu, got 'on'"},
      {"set menu 1 0", "expected 'set menu 1|0', got 4 words"},
      {"clear menu", "expected rc or js after 'clear', got 'menu'"},
      {"clear", "expected 'clear rc' or 'clear js'"},
  };
  for (const BadStepCase& row : cases) {
    const ParsedStep parsed = parse_line(row.line);
    const auto* problem = std::get_if<StepProblem>(&parsed);
    ASSERT_NE(problem, nullptr) << row.line << ": taken";
    EXPECT_EQ(problem->message, row.message) << row.line;
  }
}

TEST(Script, GivesTheTimedStepsInLineOrder) {
  const std::string_view text =
      "# a pan to the right and back\n"
      "\n"
      "at 0 s set rc state 6\r\n"
      "  at 0.5 s set rc pan 1.0   # full right\n"
      "at 500 ms press js button 2\n"
      "\tat 1.25 s clear rc\n"
      "at 86400 s set menu 0";
  const Script expected = {
      {milliseconds(0), 3, SetRcState{6}},           {milliseconds(500), 4, SetRcFunction{0, 1.0}},
      {milliseconds(500), 5, SetJsButton{2, true}},  {milliseconds(1250), 6, ClearRc{}},
      {milliseconds(86'400'000), 7, SetMenu{false}},
  };
  const ParsedScript parsed = parse_script(text);
  const auto* problem = std::get_if<ScriptProblem>(&parsed);
  ASSERT_EQ(problem, nullptr) << "line " << problem->line << ": " << problem->message;
  EXPECT_TRUE(std::get<Script>(parsed) == expected);
}

TEST(Script, WithoutStepsIsEmpty) {
  for (const std::string_view text : {"", "\n\n", "# nothing yet\n   \n"}) {
    const ParsedScript parsed = parse_script(text);
    ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << text;
    EXPECT_TRUE(std::get<Script>(parsed).empty()) << text;
  }
}

struct BadScriptCase {
  std::string_view label;
  std::string_view text;
  ScriptProblem problem;
};

TEST(Script, RefusesTheFirstBadLineByItsNumber) {
  const BadScriptCase cases[] = {
      {"step without a time",
       "# start\n\nset rc pan 1\n",
       {3, "expected a line 'at TIME s STEP...', got 'set'"}},
      {"time without a step", "at 1 s\n", {1, "expected 'at TIME s STEP...', got 3 words"}},
      {"negative time",
       "at -1 s set menu 1\n",
       {1, "expected a time from 0 to 86400 followed by s or ms, got '-1 s'"}},
      {"time past a day",
       "at 86401 s set menu 1\n",
       {1, "expected a time from 0 to 86400 followed by s or ms, got '86401 s'"}},
      {"unknown unit",
       "at 1 min set menu 1\n",
       {1, "expected a time from 0 to 86400 followed by s or ms, got '1 min'"}},
      {"time that is no number",
       "at soon s set menu 1\n",
       {1, "expected a time from 0 to 86400 followed by s or ms, got 'soon s'"}},
      {"bad step after good lines",
       "at 0 s set menu 1\n# next\nat 1 s set rc pann 1\nat 2 s set menu 0\n",
       {3, "unknown RC function 'pann'"}},
      {"time going back",
       "at 1 s set rc pan 1\n\nat 0.5 s set rc pan 0\n",
       {3, "this step's time comes before line 1's (steps go in time order)"}},
      {"comment hiding the value",
       "at 1 s set rc pan #1\n",
       {1, "expected 'set rc FUNCTION V', got 3 words"}},
  };
  for (const BadScriptCase& row : cases) {
    const ParsedScript parsed = parse_script(row.text);
    const auto* problem = std::get_if<ScriptProblem>(&parsed);
    ASSERT_NE(problem, nullptr) << row.label << ": taken";
    EXPECT_EQ(problem->line, row.problem.line) << row.label;
    EXPECT_EQ(problem->message, row.problem.message) << row.label;
  }
}

CommandLine parse_arguments(std::vector<std::string> arguments) {
  std::vector<char*> argv{const_cast<char*>("qbxinput")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, TakesOneStepAsWordsOrAsOneArgument) {
  for (const auto& arguments :
       {std::vector<std::string>{"set", "rc", "pan", "-1"}, std::vector<std::string>{"set rc pan -1"},
        std::vector<std::string>{"set rc", "pan -1"}}) {
    const CommandLine parsed = parse_arguments(arguments);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << arguments.front();
    const Options& options = std::get<Options>(parsed);
    ASSERT_TRUE(options.step.has_value());
    EXPECT_TRUE((*options.step == Step{SetRcFunction{0, -1.0}}));
  }
}

TEST(CommandLine, TakesAScriptOrTheHelpRequest) {
  const CommandLine script = parse_arguments({"--script", "demo.qbx"});
  ASSERT_TRUE(std::holds_alternative<Options>(script));
  EXPECT_FALSE(std::get<Options>(script).step.has_value());
  EXPECT_EQ(std::get<Options>(script).script_path, "demo.qbx");
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse_arguments({"--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse_arguments({"-h"})));
}

TEST(CommandLine, RefusesWhatItCannotRun) {
  const struct {
    std::vector<std::string> arguments;
    std::string_view message;
  } cases[] = {
      {{}, "expected a step or --script FILE"},
      {{"--script"}, "--script: expected one FILE and nothing after it"},
      {{"--script", "a", "b"}, "--script: expected one FILE and nothing after it"},
      {{"--verbose", "set", "menu", "1"}, "unknown option '--verbose'"},
      {{"set", "rc", "pann", "1"}, "unknown RC function 'pann'"},
  };
  for (const auto& row : cases) {
    const CommandLine parsed = parse_arguments(row.arguments);
    const auto* error = std::get_if<UsageError>(&parsed);
    ASSERT_NE(error, nullptr) << row.message;
    EXPECT_EQ(error->message, row.message);
  }
}

}  // namespace
}  // namespace qbx::qbxinput
