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

std::optional<std::string> real_ip() {
  for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

void record_ip_calls() {
  const std::optional<std::string> ip = real_ip();
  ASSERT_TRUE(ip) << "no ip tool";
  const fs::path recorder = fs::path(sandbox_dir()) / "recorders" / "ip";
  fs::create_directories(recorder.parent_path());
  fs::copy_file(source_path("tests/sandbox/stand-in"), recorder);
  const fs::path wrapper = fs::path(sandbox_dir()) / "stubs" / "ip";
  // The call is recorded once the real tool has run: a test that sees it
  // recorded sees its effect too. The caller gets the real tool's output
  // and exit status.
  ASSERT_TRUE(write_file(wrapper, "#!/bin/sh\n\"" + *ip + "\" \"$@\"\nstatus=$?\n\"" + recorder.string() +
                                      "\" \"$@\" >/dev/null\nexit $status\n"));
  const auto executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(recorder, executable);
  fs::permissions(wrapper, executable);
}

std::string run_ip(const std::vector<std::string>& arguments) {
  const std::optional<std::string> ip = real_ip();
  EXPECT_TRUE(ip) << "no ip tool";
  if (!ip) return "";
  std::vector<std::string> argv{*ip};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Process call(std::move(argv));
  EXPECT_EQ(call.wait_exit(kIpTimeout), 0) << call.errors();
  return call.output();
}

}  // namespace qbx::test
