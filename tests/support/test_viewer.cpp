#include "tests/support/test_viewer.h"

#include <gtest/gtest.h>

#include <utility>

namespace qbx::test {
namespace {

constexpr std::size_t kHeaderSize = 12;

std::uint8_t byte(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

}  // namespace

std::string viewer_frame(std::string_view payload) {
  std::string frame(kHeaderSize, '\0');
  frame[0] = 'B';
  frame.append(payload);
  return frame;
}

std::optional<ReceivedFrame> parse_frame(std::string_view datagram) {
  if (datagram.size() < kHeaderSize || datagram[0] != 'B') return std::nullopt;
  ReceivedFrame frame;
  frame.channel = byte(datagram, 1);
  frame.sequence = std::uint32_t{byte(datagram, 4)} | std::uint32_t{byte(datagram, 5)} << 8 |
                   std::uint32_t{byte(datagram, 6)} << 16 | std::uint32_t{byte(datagram, 7)} << 24;
  frame.session = static_cast<std::uint16_t>(byte(datagram, 8) | byte(datagram, 9) << 8);
  frame.header = std::string(datagram.substr(0, kHeaderSize));
  frame.payload = std::string(datagram.substr(kHeaderSize));
  return frame;
}

TestViewer::TestViewer(Endpoint box) : TestViewer(std::move(box), udp_socket({"127.0.0.1", 0})) {}

TestViewer::TestViewer(Endpoint box, UniqueFd socket) : box_(std::move(box)), socket_(std::move(socket)) {
  port_ = local_port(socket_.get());
}

void TestViewer::send(std::string_view datagram) const {
  EXPECT_TRUE(send_datagram(socket_.get(), box_, datagram)) << "send to the box";
}

void TestViewer::register_viewer(bool only_data) const {
  send(viewer_frame(std::string{'\0', only_data ? '\1' : '\0'}));
}

void TestViewer::unregister() const {
  send(viewer_frame("\x01"));
}

std::optional<std::string> TestViewer::next_datagram(std::chrono::milliseconds timeout) const {
  return receive(socket_.get(), timeout);
}

bool TestViewer::wait_for_reply(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const auto datagram = next_datagram(left);
    if (!datagram) return false;
    if (*datagram == "B") return true;
  }
}

std::optional<ReceivedFrame> TestViewer::next_frame(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto datagram = next_datagram(left);
    if (!datagram) return std::nullopt;
    if (auto frame = parse_frame(*datagram)) return frame;
  }
}

std::optional<ReceivedFrame> TestViewer::next_message(int type, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto frame = next_frame(left);
    if (!frame) return std::nullopt;
    if (frame->channel == 0 && frame->type() == type) return frame;
  }
}

std::vector<std::string> TestViewer::datagrams_for(std::chrono::milliseconds duration) const {
  std::vector<std::string> datagrams;
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return datagrams;
    auto datagram = next_datagram(left);
    if (!datagram) return datagrams;
    datagrams.push_back(std::move(*datagram));
  }
}

std::vector<ReceivedFrame> TestViewer::frames_for(std::chrono::milliseconds duration) const {
  std::vector<ReceivedFrame> frames;
  for (const auto& datagram : datagrams_for(duration)) {
    if (auto frame = parse_frame(datagram)) frames.push_back(std::move(*frame));
  }
  return frames;
}

}  // namespace qbx::test
