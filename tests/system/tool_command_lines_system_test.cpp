// The tools' command lines as built: --help prints the usage on standard
// output and exits 0, a bad command line says what is wrong on standard error
// and exits 2, and a file that cannot be read is named as such.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;

constexpr auto kWait = 10s;

enum class Stream { Output, Errors };

struct Case {
  std::vector<std::string> argv;  // the program's name first
  int exit_status;
  Stream stream;     // where the line appears; the other one stays empty
  std::string line;  // a whole line
};

std::string name_of(const Case& c) {
  std::string name;
  for (const std::string& word : c.argv) name += (name.empty() ? "" : " ") + (word.empty() ? "''" : word);
  return name;
}

TEST(ToolCommandLines, EachToolAnswersHelpAndBadCommandLinesAlike) {
  const std::string linkprobe_usage =
      "usage: linkprobe IFACE  (the Wi-Fi link of IFACE as one JSON line, or nothing)";
  const std::string qbxenv_usage = "usage: qbxenv config COPY SOURCE...";
  const Case cases[] = {
      {{"linkprobe", "--help"}, 0, Stream::Output, linkprobe_usage},
      {{"linkprobe", "-h"}, 0, Stream::Output, linkprobe_usage},
      {{"linkprobe"}, 2, Stream::Errors, linkprobe_usage},
      {{"linkprobe", "wlan0", "wlan1"}, 2, Stream::Errors, linkprobe_usage},
      {{"qbxenv", "--help"}, 0, Stream::Output, qbxenv_usage},
      {{"qbxenv", "-h"}, 0, Stream::Output, qbxenv_usage},
      {{"qbxenv"}, 2, Stream::Errors, qbxenv_usage},
      {{"qbxenv", "--help", "config"}, 2, Stream::Errors, qbxenv_usage},
      {{"camsim", "--video-clip", "/run/no-such-clip.h264"},
       1,
       Stream::Errors,
       "camsim: cannot read the video clip /run/no-such-clip.h264: No such file or directory"},
      {{"camsim", "--video-clip", "/run"},
       1,
       Stream::Errors,
       "camsim: cannot read the video clip /run: Is a directory"},
      {{"camsim", "--help"}, 0, Stream::Output, "Usage: camsim [OPTION]..."},
      {{"camsim", "--colour"}, 2, Stream::Errors, "camsim: unknown option '--colour'"},
      {{"camsim", "--port"}, 2, Stream::Errors, "camsim: option '--port' needs a value"},
      {{"qbxview", "--help"}, 0, Stream::Output, "Usage: qbxview [options]"},
      {{"qbxview", "--count", "0"},
       2,
       Stream::Errors,
       "qbxview: --count: expected a whole number above 0, got '0'"},
      {{"relaysim", "--id", "0"},
       2,
       Stream::Errors,
       "relaysim: --id: expected a number from 1 to 4294967295, got '0'"},
      {{"relaysim", "stray"}, 2, Stream::Errors, "relaysim: unexpected argument 'stray'"},
      {{"audiosrc", "--help"},
       0,
       Stream::Output,
       "usage: audiosrc [-r RATE] [-s BYTES] [-d SECONDS] [-n COUNT]"},
      {{"audiosrc", "-x"}, 2, Stream::Errors, "audiosrc: unknown option '-x'"},
      {{"audiosrc", "--rate", "nan"},
       2,
       Stream::Errors,
       "audiosrc: --rate: expected chunks per second above 0, got 'nan'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.argv;
    argv[0] = test::bin_path(argv[0]);
    Process tool(argv);
    EXPECT_EQ(tool.wait_exit(kWait), c.exit_status) << name_of(c) << ": " << tool.errors();
    const std::string shown = c.stream == Stream::Output ? tool.output() : tool.errors();
    const std::string other = c.stream == Stream::Output ? tool.errors() : tool.output();
    EXPECT_TRUE(shown.starts_with(c.line + "\n") || shown.find("\n" + c.line + "\n") != std::string::npos)
        << name_of(c) << ": no line \"" << c.line << "\" in:\n"
        << shown;
    EXPECT_EQ(other, "") << name_of(c);
  }
}

}  // namespace
}  // namespace qbx
