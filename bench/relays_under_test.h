// The relays that relay_bench compares: the real daemon and two relays of
// the same fan-out built into the bench, a plain recv/sendto one and a
// batched recvmmsg/sendmmsg one. Each relay's thread runs alone on
// kRelayCpu; the bench and the daemon's other threads on kBenchCpu.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "bench/relay_consumers.h"
#include "bench/relay_fan_out.h"
#include "common/unique_fd.h"
#include "tests/support/process.h"

namespace qbx::bench {

inline constexpr unsigned kRelayCpu = 1;
inline constexpr unsigned kBenchCpu = 0;

void pin_to_cpu(pid_t tid, unsigned cpu);

// What the scheduler counted for a thread (its schedstat): nanoseconds it
// ran, and nanoseconds it was ready to run but waited for the CPU (taken by
// other processes of the machine).
struct CpuTimes {
  std::uint64_t run_ns = 0;
  std::uint64_t wait_ns = 0;
};

class RelayUnderTest {
 public:
  virtual ~RelayUnderTest() = default;
  virtual const char* name() const = 0;
  // Of the relay thread.
  virtual CpuTimes cpu() const = 0;
  // Where it takes framepump's chunks.
  virtual std::uint16_t input_port() const = 0;
};

// A relay thread of the bench's own, which takes the chunks on its input
// port until the relay is destroyed.
class BenchRelay : public RelayUnderTest {
 public:
  explicit BenchRelay(std::uint16_t input_port);

  CpuTimes cpu() const override;
  std::uint16_t input_port() const override { return input_port_; }

 protected:
  // Each relay calls start() at the end of its constructor and stop() at
  // the start of its destructor, so that the thread only sees it whole.
  void start();
  void stop();
  // Waits at most 100 ms for chunks on input() and relays them.
  virtual void relay_what_comes() = 0;
  int input() const { return input_.get(); }

 private:
  const std::uint16_t input_port_;
  UniqueFd input_ = udp_socket();
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

// The plain floor: a recv/sendto relay of the same fan-out as the daemon's
// with the same settings. Per chunk: a frame per 3992 bytes built in one
// buffer and sent to each viewer, the chunk to each raw-UDP client with the
// 5-microsecond pause after each, then the chunk to 3002, 3003, 3004 and 3005.
class PlainFloor final : public BenchRelay {
 public:
  PlainFloor(const Consumers& consumers, std::uint16_t input_port);
  ~PlainFloor() override { stop(); }

  const char* name() const override { return "plain floor"; }

 private:
  struct Output {
    UniqueFd socket;
    sockaddr_in to;
  };

  void relay_what_comes() override;
  void fan_out(const std::uint8_t* data, std::size_t length);

  UniqueFd viewer_socket_ = udp_socket();
  UniqueFd client_socket_ = udp_socket();
  std::vector<sockaddr_in> viewers_;
  std::vector<sockaddr_in> clients_;
  std::array<Output, kStreamingPorts.size()> streaming_;
  std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(kMaxChunk);
  std::uint32_t sequence_ = 0;
};

// The batched floor: the plain floor's datagrams, each destination getting
// its own in the same order, in as few system calls as the kernel allows.
// One recvmmsg takes the chunks that wait (up to 8); one sendmmsg (or more,
// past 1024 datagrams) carries every viewer frame and every streaming-port
// datagram of all of them, a frame being a 12-byte header and the payload
// slice where it was received; then each raw-UDP client gets each chunk in a
// send of its own, each followed by the 5-microsecond pause.
class BatchedFloor final : public BenchRelay {
 public:
  BatchedFloor(const Consumers& consumers, std::uint16_t input_port);
  ~BatchedFloor() override { stop(); }

  const char* name() const override { return "batched floor"; }

 private:
  static constexpr std::size_t kBatch = 8;

  void relay_what_comes() override;
  void add(std::size_t index, sockaddr_in& to, iovec* parts, std::size_t part_count);
  void send_all(std::size_t count);

  UniqueFd output_socket_ = udp_socket();  // to the viewers and the streaming ports
  UniqueFd client_socket_ = udp_socket();
  std::vector<sockaddr_in> viewers_;
  std::vector<sockaddr_in> clients_;
  std::array<sockaddr_in, kStreamingPorts.size()> streaming_{};
  std::vector<std::uint8_t> chunks_ = std::vector<std::uint8_t>(kBatch * kMaxChunk);
  std::array<iovec, kBatch> received_parts_{};
  std::array<mmsghdr, kBatch> received_{};
  std::array<std::array<std::uint8_t, kFrameHeader>, kBatch * kMaxSlices> headers_{};
  std::array<std::array<iovec, 2>, kBatch * kMaxSlices> frame_parts_{};
  std::array<iovec, kBatch> chunk_parts_{};
  std::vector<mmsghdr> messages_;
  std::uint32_t sequence_ = 0;
};

// The real daemon, with raw UDP to the 10 clients and all four streaming
// outputs on, and the 10 viewers registered.
class Daemon final : public RelayUnderTest {
 public:
  explicit Daemon(const Consumers& consumers);

  bool ready() const { return tid_ != 0; }
  const char* name() const override { return "quillerbandix"; }
  CpuTimes cpu() const override;
  std::uint16_t input_port() const override;
  // Registers the viewers again, as they must at least every 5 seconds.
  void keep_alive() const;

 private:
  pid_t place_threads() const;

  std::vector<int> viewer_fds_;
  std::unique_ptr<test::Process> process_;
  pid_t tid_ = 0;
};

}  // namespace qbx::bench
