#include "tests/system/notify_checks.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>

#include "common/unique_fd.h"
#include "tests/support/wait.h"

namespace qbx::test {
namespace {

constexpr std::chrono::milliseconds kStopTimeout{5000};
constexpr const char* kPet = "WATCHDOG=1";

// A pet is late after two periods and a margin for a loaded machine.
std::chrono::milliseconds pet_timeout(std::chrono::milliseconds period) {
  return 2 * period + std::chrono::milliseconds(2000);
}

}  // namespace

void turn_watchdog_on() {
  setenv("WATCHDOG_USEC", "30000000", 1);
  unsetenv("WATCHDOG_PID");
}

void expect_pets_follow_the_process(Process& program, const NotifySocket& systemd,
                                    std::chrono::milliseconds period) {
  for (int pet = 1; pet <= 2; ++pet) {
    ASSERT_EQ(systemd.next(pet_timeout(period)), kPet) << "pet " << pet;
  }

  ASSERT_TRUE(program.signal(SIGSTOP));
  ASSERT_TRUE(wait_until([&] { return all_threads_stopped(program.pid()); }, kStopTimeout));
  systemd.drain();  // sent before it stopped
  // A running program would have petted within one and a half periods.
  EXPECT_EQ(systemd.next(period + period / 2), std::nullopt) << "a stopped program petted";

  ASSERT_TRUE(program.signal(SIGCONT));
  EXPECT_EQ(systemd.next(pet_timeout(period)), kPet) << "no pet after it continued";
  EXPECT_TRUE(program.running());
}

bool port_taken(int type, std::uint16_t port) {
  const UniqueFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  return fd && bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
}

}  // namespace qbx::test
