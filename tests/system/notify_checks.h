// What systemd sees of a program that it runs with Type=notify and a
// watchdog, checked from the test's notify socket.
#pragma once

#include <chrono>
#include <cstdint>

#include "tests/support/notify_socket.h"
#include "tests/support/process.h"

namespace qbx::test {

// WATCHDOG_USEC for the programs the test starts; WATCHDOG_PID stays unset,
// since their pids are not known before they start.
void turn_watchdog_on();

// Once the program has said READY=1: WATCHDOG=1 arrives again and again, none
// while the program is stopped (SIGSTOP), and again once it continues.
// `period` is the program's time between two pets.
void expect_pets_follow_the_process(Process& program, const NotifySocket& systemd,
                                    std::chrono::milliseconds period);

// Another socket of `type` (SOCK_DGRAM, SOCK_STREAM) cannot bind `port` on
// all addresses: a program holds it.
bool port_taken(int type, std::uint16_t port);

}  // namespace qbx::test
