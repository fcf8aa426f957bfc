#include "tests/system/flood_traffic.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "common/viewer_frame.h"
#include "tests/support/test_viewer.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kTick = 1ms;
constexpr auto kMostCatchUp = 50ms;
constexpr int kPoolSize = 200;

// JSON commands of every sort a viewer may send, and what a careless or a
// hostile one may send. Left out: what stops the video or the daemon on
// purpose ("camera" "disable", "restart", "wifi", "power", parameter
// updates).
const char* const kJsonCommands[] = {
    // Each holds its worker for seconds: "back" for about 4.2 s.
    R"({"cmd":"playback","param":"back"})",
    R"({"cmd":"playback","param":"cancel"})",
    R"({"cmd":"playback","param":"delete"})",
    R"({"cmd":"playback","param":"next"})",
    R"({"cmd":"playback","param":"prev"})",
    R"({"cmd":"playback","param":"enter"})",
    R"({"cmd":"playback","param":"exit"})",
    R"({"cmd":"playback","param":"play"})",
    R"({"cmd":"playback","param":"selectall"})",
    R"({"cmd":"playback","param":"nothing"})",
    R"({"cmd":"camera","param":"mode","value1":"video"})",
    R"({"cmd":"camera","param":"enable"})",
    R"({"cmd":"iso","param":"800"})",
    R"({"cmd":"ev","param":"-1"})",
    R"({"cmd":"wb","param":"auto"})",
    R"({"cmd":"color","param":"vivid"})",
    R"({"cmd":"hystogram","param":"1"})",
    R"({"cmd":"configrequest"})",
    R"({"cmd":"nothing","param":"at all"})",
    R"({"cmd":"Camera","param":"disable"})",
    R"({"cmd":"playback"})",
    R"({"param":"back"})",
    R"({})",
    R"({)",
    R"({"cmd":)",
    R"({"cmd":"playback","param":)",
    R"({"cmd":"playback","param":"back")",
    R"({"cmd":["playback"],"param":{"back":1}})",
    R"({"cmd":"playback","param":"back","param":"next"})",
    "{\"cmd\":\"play\xff\xfe\",\"param\":\"\x01\x02\"}",
};

}  // namespace

bool is_registration(std::string_view datagram) {
  return datagram.size() >= kFrameHeaderSize && datagram[0] == 'B' &&
         (datagram.size() == kFrameHeaderSize || datagram[kFrameHeaderSize] == 0);
}

FloodMix::FloodMix(std::uint32_t seed) : random_(seed) {
  for (int i = 0; i < kPoolSize; ++i) noise_.push_back(noise());
  for (int i = 0; i < kPoolSize; ++i) frames_.push_back(garbage_frame());
  for (const char* command : kJsonCommands) commands_.push_back(viewer_frame(command));
  // Too long (the daemon cuts it to 511 characters), and '{' before noise.
  commands_.push_back(viewer_frame(R"({"cmd":"playback","param":")" + std::string(600, 'x') + R"("})"));
  for (int i = 0; i < 10; ++i) commands_.push_back(viewer_frame("{" + random_bytes(1 + next(700))));
}

std::string_view FloodMix::next_datagram() {
  // Three in ten random, two empty, three frames with garbage, two JSON.
  const std::size_t draw = next(10);
  const Kind kind = draw < 3 ? kNoise : draw < 5 ? kEmpty : draw < 8 ? kGarbageFrame : kJson;
  ++counts_[kind];
  switch (kind) {
    case kNoise: return noise_[next(noise_.size())];
    case kGarbageFrame: return frames_[next(frames_.size())];
    case kJson: return commands_[next(commands_.size())];
    default: return {};
  }
}

std::size_t FloodMix::next(std::size_t bound) {
  return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
}

std::string FloodMix::random_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random_());
  return bytes;
}

std::string FloodMix::noise() {
  std::string bytes = random_bytes(1 + next(kMaxUdpDatagram));
  if (is_registration(bytes)) bytes[0] = 'b';
  return bytes;
}

// A viewer frame whose header is random but for its 'B', and whose payload
// is random after a sub-command other than registration and JSON:
// unregistration, local video, gimbal, or none at all. Mostly of a frame's
// size, now and then as long as a datagram gets.
std::string FloodMix::garbage_frame() {
  static constexpr std::uint8_t kSubCommands[] = {1, 2, 5, 3, 4, 6, 122, 124, 255};
  std::string frame = random_bytes(kFrameHeaderSize);
  frame[0] = 'B';
  const std::size_t longest = next(8) == 0 ? kMaxUdpDatagram - kFrameHeaderSize : kMaxFramePayload;
  std::string payload = random_bytes(1 + next(longest));
  payload[0] = static_cast<char>(kSubCommands[next(std::size(kSubCommands))]);
  return frame + payload;
}

FloodResult flood(FloodMix& mix, const std::vector<UniqueFd>& hosts, const Endpoint& to, long per_second,
                  std::chrono::milliseconds duration) {
  const auto due_in = [&](SteadyClock::duration elapsed) {
    return static_cast<long>(std::chrono::duration<double>(elapsed).count() *
                             static_cast<double>(per_second));
  };
  const long most_at_once = due_in(kMostCatchUp);
  FloodResult result;
  const auto start = SteadyClock::now();
  const auto end = start + duration;
  long done = 0;
  for (auto tick = start; tick < end; tick += kTick) {
    std::this_thread::sleep_until(tick);
    const long due = due_in(std::min(SteadyClock::now(), end) - start);
    if (due - done > most_at_once) {
      result.left_out += due - done - most_at_once;
      done = due - most_at_once;
    }
    for (; done < due; ++done) {
      send_datagram(hosts[static_cast<std::size_t>(result.sent) % hosts.size()].get(), to,
                    mix.next_datagram());
      ++result.sent;
    }
  }
  result.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  return result;
}

}  // namespace qbx::test
