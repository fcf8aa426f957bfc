#include "tests/system/framepump_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <sstream>

#include "common/relaxed.h"
#include "framepump/keyframe_prefix.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

// The clip's keyframes begin with a sequence parameter set of the DM368 kind.
const std::string kKeyframeStart("\x00\x00\x00\x01\x67", 5);

}  // namespace

bool tool_available(const std::string& tool) {
  Process probe({tool, "-version"});
  return probe.wait_exit(kStartTimeout) == 0;
}

std::string keyframe_prefix() {
  return std::string(framepump::kKeyframePrefix.begin(), framepump::kKeyframePrefix.end());
}

std::vector<std::size_t> positions(const std::string& text, std::string_view part) {
  std::vector<std::size_t> found;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) found.push_back(at);
  return found;
}

bool same_stream(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  return a.compare(0, common, b, 0, common) == 0;
}

std::vector<std::size_t> read_sizes(const std::string& errors) {
  std::vector<std::size_t> sizes;
  std::istringstream lines(errors);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t size = 0;
    if (std::sscanf(line.c_str(), "received %zu bytes", &size) == 1) sizes.push_back(size);
  }
  return sizes;
}

DatagramSink::DatagramSink(std::uint16_t port) : socket_(udp_socket({"127.0.0.1", port})) {
  // A stream of several seconds arrives faster than a test may look at it.
  const int size = 32 << 20;
  if (socket_) setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
}

void DatagramSink::drain() {
  while (std::optional<std::string> datagram = receive(socket_.get(), 0ms)) {
    bytes_ += *datagram;
    datagrams_.push_back(std::move(*datagram));
  }
}

const std::vector<std::string>& DatagramSink::datagrams() {
  drain();
  return datagrams_;
}

const std::string& DatagramSink::bytes() {
  drain();
  return bytes_;
}

UdtClient::UdtClient(const Endpoint& server, std::chrono::milliseconds timeout, int receive_buffer) {
  UDT::startup();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port);
  inet_pton(AF_INET, server.address.c_str(), &address.sin_addr);
  wait_until(
      [&] {
        const UDTSOCKET attempt = UDT::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0) {
          UDT::setsockopt(attempt, 0, UDT_RCVBUF, &receive_buffer, sizeof receive_buffer);
          UDT::setsockopt(attempt, 0, UDP_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        if (UDT::connect(attempt, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            UDT::ERROR) {
          UDT::close(attempt);
          return false;
        }
        socket_ = attempt;
        return true;
      },
      timeout);
  const bool blocking = false;
  if (connected()) UDT::setsockopt(socket_, 0, UDT_RCVSYN, &blocking, sizeof blocking);
}

UdtClient::~UdtClient() {
  if (connected()) UDT::close(socket_);
}

void UdtClient::drain() {
  if (!connected() || closed_) return;
  char buffer[65536];
  for (;;) {
    const int received = UDT::recv(socket_, buffer, sizeof buffer, 0);
    if (received > 0) {
      bytes_.append(buffer, static_cast<std::size_t>(received));
      continue;
    }
    if (received == UDT::ERROR && UDT::getlasterror_code() != CUDTException::EASYNCRCV) closed_ = true;
    return;
  }
}

const std::string& UdtClient::bytes() {
  drain();
  return bytes_;
}

bool UdtClient::closed() {
  drain();
  return closed_;
}

Process start_camsim(const CameraRig& rig, std::vector<std::string> options) {
  std::vector<std::string> argv{bin_path("camsim"), "--video"};
  argv.insert(argv.end(), options.begin(), options.end());
  Process camsim = rig.start_in_camera(std::move(argv));
  EXPECT_TRUE(camsim.wait_for_output("video listening on ", kVideoStartTimeout)) << camsim.errors();
  return camsim;
}

Process start_framepump(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{bin_path("framepump")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Process(std::move(argv));
}

void FramepumpTest::SetUp() {
  QBX_REQUIRE_TOOL("ffmpeg");
  ASSERT_TRUE(rig_.ready());
  ASSERT_TRUE(local_.ready() && recording_.ready() && daemon_.ready());
  hud_ = open_hud_record();
  ASSERT_NE(hud_, nullptr);
}

Process FramepumpTest::start_streaming(std::vector<std::string> camsim_options,
                                       std::vector<std::string> options) {
  camsim_.emplace(start_camsim(rig_, std::move(camsim_options)));
  std::vector<std::string> arguments{"-i", "qbxcam0", "-v"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  Process framepump = start_framepump(arguments);
  EXPECT_TRUE(camsim_->wait_for_output("video client connected from 192.168.1.20:", kStartTimeout))
      << framepump.errors();
  return framepump;
}

bool FramepumpTest::wait_for_keyframes(std::size_t count) {
  return wait_until([&] { return positions(local_.bytes(), kKeyframeStart).size() >= count; },
                    kStreamTimeout);
}

}  // namespace qbx::test
