// audiocap's choices that need no sound card: the AAC bitrate it takes from
// the configuration and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box/audiocap/aac_bitrate.h"
#include "box/audiocap/capture_options.h"

namespace qbx::audiocap {
namespace {

TEST(AacBitrate, TakesASettingInTheViewersRangeAndTheDefaultOtherwise) {
  struct Case {
    std::int32_t configured;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0, kDefaultBitrate},
      {8000, 8000},
      {7999, kDefaultBitrate},
      {64000, 64000},
      {256000, 256000},
      {256001, kDefaultBitrate},
      {-128000, kDefaultBitrate},
      {INT32_MAX, kDefaultBitrate},
      {INT32_MIN, kDefaultBitrate},
  };
  for (const Case& c : cases) EXPECT_EQ(aac_bitrate(c.configured), c.expected) << c.configured;
}

ParsedCommandLine parse(const std::vector<std::string>& words) {
  std::vector<const char*> argv{"audiocap"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(AudiocapCommandLine, NamesTheDeviceOrTheTestTone) {
  struct Case {
    std::vector<std::string> words;
    std::string device;
    bool test_tone;
  };
  const Case cases[] = {
      {{}, "default", false},
      {{"--device", "hw:1"}, "hw:1", false},
      {{"--device=plughw:CARD=Device,DEV=0"}, "plughw:CARD=Device,DEV=0", false},
      {{"--test-tone"}, "default", true},
      {{"--device", "hw:1", "--test-tone"}, "hw:1", true},
      // Taken whole, as one property value: no shell or pipeline ever reads it.
      {{"--device", "hw:1 ! filesink location=/run/x"}, "hw:1 ! filesink location=/run/x", false},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.words);
    const std::string name = testing::PrintToString(c.words);
    ASSERT_EQ(parsed.outcome, CommandLine::Run) << name << ": " << parsed.problem;
    EXPECT_EQ(parsed.options.device, c.device) << name;
    EXPECT_EQ(parsed.options.test_tone, c.test_tone) << name;
  }
}

TEST(AudiocapCommandLine, RefusesWhatItDoesNotKnowAndAnswersHelp) {
  struct Case {
    std::vector<std::string> words;
    CommandLine outcome;
    std::string problem;
  };
  const Case cases[] = {
      {{"--help"}, CommandLine::Help, ""},
      {{"--test-tone", "-h"}, CommandLine::Help, ""},
      {{"--device"}, CommandLine::UsageError, "option '--device' needs a value"},
      {{"--device", ""}, CommandLine::UsageError, "no ALSA device name: ''"},
      {{"--device=" + std::string(256, 'x')},
       CommandLine::UsageError,
       "no ALSA device name: '" + std::string(40, 'x') + "'"},
      {{"--tone"}, CommandLine::UsageError, "unknown option '--tone'"},
      {{"hw:1"}, CommandLine::UsageError, "unexpected argument 'hw:1'"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.words);
    const std::string name = testing::PrintToString(c.words);
    EXPECT_EQ(parsed.outcome, c.outcome) << name;
    EXPECT_EQ(parsed.problem, c.problem) << name;
  }
}

}  // namespace
}  // namespace qbx::audiocap
