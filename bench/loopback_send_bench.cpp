// loopback_send_bench: what one UDP datagram costs the sender on loopback,
// sent alone with sendto or in batches with sendmmsg, to 24 receiving
// sockets (the relay's fan-out: 10 viewers, 10 raw-UDP clients, 4 streaming
// ports). The sender runs on CPU 1; a receiver on CPU 0 drains every socket
// without blocking, so no wake-up is counted. Runs inside the test sandbox
// (see README.md).
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/sandbox.h"

namespace qbx::bench {
namespace {

constexpr std::size_t kDestinations = 24;
constexpr int kRounds = 20000;  // each round: one datagram to every destination
constexpr unsigned kReceiverCpu = 0;
constexpr unsigned kSenderCpu = 1;

void pin_this_thread(unsigned cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Receivers {
  Receivers() {
    for (std::size_t i = 0; i < kDestinations; ++i) {
      UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      const int buffer = 8 << 20;
      setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
      socklen_t length = sizeof address;
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
      addresses.push_back(address);
      fds.push_back(std::move(fd));
    }
  }

  // Takes in datagrams (their first 16 bytes) until told to stop.
  void drain(const std::atomic<bool>& stop) {
    pin_this_thread(kReceiverCpu);
    constexpr int kBatch = 64;
    std::uint8_t heads[kBatch][16];
    iovec parts[kBatch];
    mmsghdr messages[kBatch];
    while (!stop.load(std::memory_order_relaxed)) {
      for (const UniqueFd& fd : fds) {
        for (int i = 0; i < kBatch; ++i) {
          parts[i] = {heads[i], sizeof heads[i]};
          messages[i] = {};
          messages[i].msg_hdr.msg_iov = &parts[i];
          messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = recvmmsg(fd.get(), messages, kBatch, MSG_DONTWAIT, nullptr);
        if (got > 0) received.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
      }
    }
  }

  std::vector<UniqueFd> fds;
  std::vector<sockaddr_in> addresses;
  std::atomic<std::uint64_t> received{0};
};

// Sends kRounds rounds of `size`-byte datagrams, each with `send` on a
// socket connected to its destination; returns the sender's CPU
// microseconds per datagram.
double send_connected_rounds(const Receivers& receivers, std::size_t size) {
  std::vector<UniqueFd> senders;
  for (const sockaddr_in& address : receivers.addresses) {
    UniqueFd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ::connect(sender.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    senders.push_back(std::move(sender));
  }
  std::vector<std::uint8_t> data(size, 0x5A);
  const double start = thread_cpu_seconds();
  for (int round = 0; round < kRounds; ++round) {
    for (const UniqueFd& sender : senders) ::send(sender.get(), data.data(), size, 0);
  }
  return (thread_cpu_seconds() - start) /
         (static_cast<double>(kRounds) * static_cast<double>(kDestinations)) * 1e6;
}

// Sends kRounds rounds of `size`-byte datagrams, `batch` destinations a call
// (1: sendto); returns the sender's CPU microseconds per datagram.
double send_rounds(const Receivers& receivers, std::size_t size, std::size_t batch) {
  UniqueFd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  std::vector<std::uint8_t> data(size, 0x5A);
  iovec part{data.data(), size};
  std::vector<mmsghdr> messages(kDestinations);
  for (std::size_t i = 0; i < kDestinations; ++i) {
    messages[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&receivers.addresses[i]);
    messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    messages[i].msg_hdr.msg_iov = &part;
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const double start = thread_cpu_seconds();
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t first = 0; first < kDestinations; first += batch) {
      if (batch == 1) {
        ::sendto(sender.get(), data.data(), size, 0,
                 reinterpret_cast<const sockaddr*>(&receivers.addresses[first]), sizeof(sockaddr_in));
      } else {
        ::sendmmsg(sender.get(), &messages[first],
                   static_cast<unsigned>(std::min(batch, kDestinations - first)), 0);
      }
    }
  }
  return (thread_cpu_seconds() - start) /
         (static_cast<double>(kRounds) * static_cast<double>(kDestinations)) * 1e6;
}

}  // namespace
}  // namespace qbx::bench

int main() {
  using namespace qbx::bench;
  static_cast<void>(qbx::test::sandbox_dir());  // ends the bench outside a sandbox
  Receivers receivers;
  std::atomic<bool> stop{false};
  std::thread receiver([&] { receivers.drain(stop); });
  pin_this_thread(kSenderCpu);
  std::printf("%-6s %-8s %14s\n", "bytes", "per call", "us/datagram");
  std::uint64_t sent = 0;
  for (const std::size_t size : {1400u, 4004u, 60000u}) {
    for (const std::size_t batch : {1u, 10u, 24u}) {
      std::printf("%-6zu %-8zu %14.2f\n", size, batch, send_rounds(receivers, size, batch));
      sent += static_cast<std::uint64_t>(kRounds) * kDestinations;
    }
    std::printf("%-6zu %-8s %14.2f\n", size, "conn", send_connected_rounds(receivers, size));
    sent += static_cast<std::uint64_t>(kRounds) * kDestinations;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop.store(true);
  receiver.join();
  std::printf("received %llu of %llu\n", static_cast<unsigned long long>(receivers.received.load()),
              static_cast<unsigned long long>(sent));
  return 0;
}
