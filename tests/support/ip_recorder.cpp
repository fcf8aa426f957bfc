#include "tests/support/ip_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "tests/support/process.h"
#include "tests/support/sandbox_layout.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::milliseconds kIpTimeout{5000};

}  // namespace

void record_ip_calls() {
  std::optional<std::string> real_ip;
  for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (!real_ip && fs::exists(candidate)) real_ip = candidate;
  }
  ASSERT_TRUE(real_ip) << "no ip tool";
  const fs::path recorder = fs::path(sandbox_dir()) / "recorders" / "ip";
  fs::create_directories(recorder.parent_path());
  fs::copy_file(source_path("tests/sandbox/stand-in"), recorder);
  const fs::path wrapper = fs::path(sandbox_dir()) / "stubs" / "ip";
  ASSERT_TRUE(
      write_file(wrapper, "#!/bin/sh\n\"" + recorder.string() + "\" \"$@\"\nexec " + *real_ip + " \"$@\"\n"));
  const auto executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(recorder, executable);
  fs::permissions(wrapper, executable);
}

std::string run_ip(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Process ip(std::move(argv));
  EXPECT_EQ(ip.wait_exit(kIpTimeout), 0) << ip.errors();
  return ip.output();
}

}  // namespace qbx::test
