// ServiceNotifier against a real datagram socket, with the environment that
// systemd gives a Type=notify service, or parts of it.
#include "common/service_notify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/notify_socket.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

constexpr auto kArrivalTimeout = 5s;
const std::string kMarker = "END-OF-TEST";

enum class SocketSetting { kOurs, kNone, kGone };
enum class WatchdogPid { kUnset, kOurs, kAnother };

struct EnvironmentCase {
  const char* name;
  SocketSetting socket;
  const char* watchdog_usec;  // nullptr: unset
  WatchdogPid watchdog_pid;
  std::vector<std::string> datagrams;  // what two ready() and two alive() send
};

void PrintTo(const EnvironmentCase& row, std::ostream* out) {
  *out << row.name;
}

std::string case_name(const ::testing::TestParamInfo<EnvironmentCase>& row) {
  return row.param.name;
}

class ServiceNotifierTest : public ::testing::TestWithParam<EnvironmentCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(systemd_.ready()) << systemd_.path(); }

  void set_environment(const EnvironmentCase& row) const {
    switch (row.socket) {
      case SocketSetting::kOurs: systemd_.point_environment_here(); break;
      case SocketSetting::kNone: unsetenv("NOTIFY_SOCKET"); break;
      case SocketSetting::kGone:
        setenv("NOTIFY_SOCKET", (test::sandbox_dir() + "/gone.sock").c_str(), 1);
        break;
    }
    if (row.watchdog_usec != nullptr) {
      setenv("WATCHDOG_USEC", row.watchdog_usec, 1);
    } else {
      unsetenv("WATCHDOG_USEC");
    }
    switch (row.watchdog_pid) {
      case WatchdogPid::kUnset: unsetenv("WATCHDOG_PID"); break;
      case WatchdogPid::kOurs: setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1); break;
      case WatchdogPid::kAnother: setenv("WATCHDOG_PID", std::to_string(getppid()).c_str(), 1); break;
    }
  }

  // What arrived before the test's own marker: everything the notifier sent,
  // since its sends are done when its calls return.
  std::vector<std::string> datagrams_before_marker() const {
    EXPECT_TRUE(test::send_notify_datagram(systemd_.path(), kMarker));
    std::vector<std::string> arrived;
    for (;;) {
      const std::optional<std::string> datagram = systemd_.next(kArrivalTimeout);
      if (!datagram) {
        ADD_FAILURE() << "the marker never came";
        return arrived;
      }
      if (*datagram == kMarker) return arrived;
      arrived.push_back(*datagram);
    }
  }

  test::NotifySocket systemd_{test::sandbox_dir() + "/notify.sock"};
};

TEST_P(ServiceNotifierTest, SendsWhatTheEnvironmentAsksFor) {
  set_environment(GetParam());
  ServiceNotifier service;
  service.ready();
  service.ready();
  service.alive();
  service.alive();
  EXPECT_EQ(datagrams_before_marker(), GetParam().datagrams);
}

const std::vector<std::string> kReadyOnly{"READY=1"};
const std::vector<std::string> kReadyAndPets{"READY=1", "WATCHDOG=1", "WATCHDOG=1"};

INSTANTIATE_TEST_SUITE_P(
    , ServiceNotifierTest,
    ::testing::Values(
        EnvironmentCase{"WatchdogOnThisProcess", SocketSetting::kOurs, "30000000", WatchdogPid::kOurs,
                        kReadyAndPets},
        EnvironmentCase{"WatchdogOnAnyProcess", SocketSetting::kOurs, "30000000", WatchdogPid::kUnset,
                        kReadyAndPets},
        EnvironmentCase{"NoWatchdog", SocketSetting::kOurs, nullptr, WatchdogPid::kUnset, kReadyOnly},
        EnvironmentCase{"WatchdogTimeZero", SocketSetting::kOurs, "0", WatchdogPid::kOurs, kReadyOnly},
        EnvironmentCase{"WatchdogTimeNotANumber", SocketSetting::kOurs, "soon", WatchdogPid::kOurs,
                        kReadyOnly},
        EnvironmentCase{"WatchdogOnAnotherProcess", SocketSetting::kOurs, "30000000", WatchdogPid::kAnother,
                        kReadyOnly},
        EnvironmentCase{"OutsideSystemd", SocketSetting::kNone, "30000000", WatchdogPid::kOurs, {}},
        EnvironmentCase{"NotifySocketGone", SocketSetting::kGone, "30000000", WatchdogPid::kOurs, {}}),
    case_name);

}  // namespace
}  // namespace qbx
