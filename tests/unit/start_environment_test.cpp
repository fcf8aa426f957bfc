#include "daemon/config/start_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sandbox_layout.h"

namespace qbx {
namespace {

namespace fs = std::filesystem;
using CameraState = CameraInterface::State;

// Files in a folder of the sandbox's work dir, named as the units name them.
class StartEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(test::work_dir()) / "start-env";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, std::string_view text) const { test::write_file(dir_ / name, text); }

  CameraInterface camera_from(std::string_view text) const {
    write("quillerbandix.conf", text);
    const std::string config = path("quillerbandix.conf");
    const char* const configs[] = {config.c_str()};
    return camera_interface(configs);
  }

  fs::path dir_;
};

struct CameraCase {
  const char* label;
  std::string file;
  CameraState state;
  std::string name;
};

// The camera interface comes out as the daemon's reader stores it; only a
// plain interface name may reach the pumps' environment and command line.
TEST_F(StartEnvironmentTest, CameraInterfaceIsReadAsTheDaemonReadsIt) {
  const CameraCase cases[] = {
      {"plain", "camera_iface=wlan0\n", CameraState::Found, "wlan0"},
      {"CR LF as in /boot", "hdmi_enabled=0\r\ncamera_iface=wifi0\r\n", CameraState::Found, "wifi0"},
      {"spaces and a comment", "  camera_iface = wlan0 ; the camera\n", CameraState::Found, "wlan0"},
      {"colon", "camera_iface: eth0.5\n", CameraState::Found, "eth0.5"},
      {"dash inside", "camera_iface=br-cam\n", CameraState::Found, "br-cam"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "camera_iface=wlan0\n",
       CameraState::Found, "wlan0"},
      {"last entry wins", "camera_iface=wlan0\ncamera_iface=wifi0\n", CameraState::Found, "wifi0"},
      {"cut to the field, as the daemon holds it", "camera_iface=wlx00c0ca123456\n", CameraState::Found,
       "wlx00c0ca"},
      {"empty", "camera_iface=\n", CameraState::NotConfigured, ""},
      {"no entry", "hdmi_enabled=1\n", CameraState::NotConfigured, ""},
      {"only inside a section", "[wifi]\ncamera_iface=wlan0\n", CameraState::NotConfigured, ""},
      {"commented out", "# camera_iface=wlan0\n;camera_iface=wlan0\n", CameraState::NotConfigured, ""},
      {"command after ';'", "camera_iface=wlan0;reboot\n", CameraState::BadName, "wlan0;reb"},
      {"command substitution", "camera_iface=$(reboot)\n", CameraState::BadName, "$(reboot)"},
      {"backquotes", "camera_iface=`id`\n", CameraState::BadName, "`id`"},
      {"inner blank", "camera_iface=wl an0\n", CameraState::BadName, "wl an0"},
      {"tab, which the reader drops", "camera_iface=wl\tan0\n", CameraState::Found, "wlan0"},
      {"an option", "camera_iface=-v\n", CameraState::BadName, "-v"},
      {"a path", "camera_iface=../x\n", CameraState::BadName, "../x"},
      {"dot dot", "camera_iface=..\n", CameraState::BadName, ".."},
      {"quotes", "camera_iface=\"wlan0\"\n", CameraState::BadName, "\"wlan0\""},
      {"variable", "camera_iface=${HOME}\n", CameraState::BadName, "${HOME}"},
      {"escape sequence, less the escape that the reader drops", "camera_iface=\x1b[2J\n",
       CameraState::BadName, "[2J"},
      {"beyond ASCII", "camera_iface=w\xC3\xA4lan\n", CameraState::BadName, "w\xC3\xA4lan"},
      {"backslash", "camera_iface=wl\\nan0\n", CameraState::BadName, "wl\\nan0"},
  };
  for (const CameraCase& c : cases) {
    const CameraInterface camera = camera_from(c.file);
    EXPECT_EQ(camera.state, c.state) << c.label;
    EXPECT_EQ(camera.name, c.name) << c.label;
  }
}

TEST_F(StartEnvironmentTest, InterfaceNamesTheKernelTakesAndNoOthers) {
  const struct {
    const char* name;
    bool usable;
  } cases[] = {
      {"wlan0", true},
      {"wifi0", true},
      {"eth0.100", true},
      {"br_lan", true},
      {"abcdefghijklmno", true},
      {"a", true},
      {"", false},
      {"abcdefghijklmnop", false},
      {".", false},
      {"..", false},
      {"-i", false},
      {"a/b", false},
      {"a:b", false},
      {"a b", false},
      {"a\nb", false},
      {"a;b", false},
      {"a'b", false},
      {"a\"b", false},
      {"a$b", false},
      {"a%b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(usable_interface_name(c.name), c.usable) << '"' << c.name << '"';
}

// The units name the /run copy, the /boot master and the default, in that
// order; the first that exists counts, and one that exists but cannot be
// read is not passed over for an older or default file.
TEST_F(StartEnvironmentTest, CameraInterfaceComesFromTheFirstFileThatExists) {
  const std::string run = path("run.conf"), boot = path("boot.conf"), fallback = path("default.conf");
  const char* const configs[] = {run.c_str(), boot.c_str(), fallback.c_str()};
  const auto found = [&](const char* label, CameraState state, const std::string& from) {
    const CameraInterface camera = camera_interface(configs);
    EXPECT_EQ(camera.state, state) << label;
    EXPECT_EQ(camera.path, from) << label;
  };

  found("nothing at all", CameraState::NoConfig, "");
  write("default.conf", "camera_iface=\n");
  found("the default only", CameraState::NotConfigured, fallback);
  write("boot.conf", "camera_iface=wlan0\r\n");
  found("the master before the default", CameraState::Found, boot);
  write("run.conf", "camera_iface=wifi0\n");
  found("the copy before the master", CameraState::Found, run);
  fs::remove(run);
  fs::create_directory(run);
  found("a copy that cannot be read", CameraState::Unreadable, run);
}

TEST_F(StartEnvironmentTest, CopyOfTheMasterHasLfLineEndsAndIsOnlyReplacedWhole) {
  const std::string copy = path("copy.conf"), boot = path("boot.conf"), fallback = path("default.conf");
  const char* const sources[] = {boot.c_str(), fallback.c_str()};
  const auto copied = [&](const char* label, CopyResult result, const std::string& from,
                          const std::string& text) {
    std::string source;
    EXPECT_EQ(copy_config(copy.c_str(), sources, &source), result) << label;
    EXPECT_EQ(source, from) << label;
    EXPECT_EQ(test::read_file(copy).value_or("(none)"), text) << label;
  };

  copied("no source", CopyResult::NoSource, "", "(none)");
  write("default.conf", "# default\r\ncamera_iface=\r\n");
  copied("the default while /boot has none", CopyResult::Done, fallback, "# default\ncamera_iface=\n");
  // A CR inside a line is the value's; only the one before a line end goes.
  write("boot.conf", "camera_iface=wlan0\r\nrtmp_url=a\rb\r\nlast=1\r");
  copied("the master", CopyResult::Done, boot, "camera_iface=wlan0\nrtmp_url=a\rb\nlast=1");
  fs::remove(boot);
  fs::create_directory(boot);
  copied("a master that cannot be read keeps the last copy", CopyResult::Unreadable, boot,
         "camera_iface=wlan0\nrtmp_url=a\rb\nlast=1");
  fs::remove(boot);
  const std::string nowhere = path("missing/copy.conf");
  EXPECT_EQ(copy_config(nowhere.c_str(), sources, nullptr), CopyResult::NotWritten);
}

}  // namespace
}  // namespace qbx
