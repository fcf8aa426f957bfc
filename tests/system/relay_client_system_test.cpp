// The daemon's session with a relay server, the test playing the server:
// the login on every status pass, the keep-alive once the server has
// answered, and a new login after a viewer changes the server connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;

// One status pass is 3 s apart.
constexpr auto kPassTimeout = 5s;

class RelayClientSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(test::work_dir() + "/quillerbandix.conf",
                     "server_enabled=1\nserver_host=\"127.0.0.1\"\nserver_port=" +
                         std::to_string(test::local_port(server_.get())) +
                         "\nserver_user=\"box\"\nserver_pass=\"secret\"\nserver_devid=\"dev-7\"\n");
    daemon_ = std::make_unique<Process>(std::vector<std::string>{test::bin_path("quillerbandix")});
  }

  // The next datagram the daemon sends the server.
  std::optional<std::string> next() {
    timeval wait{5, 0};
    setsockopt(server_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string bytes(4096, '\0');
    socklen_t length = sizeof box_;
    const ssize_t got =
        recvfrom(server_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&box_), &length);
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  }

  void reply(const std::string& bytes) {
    sendto(server_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&box_),
           sizeof box_);
  }

  UniqueFd server_ = test::udp_socket({"127.0.0.1", 0});
  sockaddr_in box_{};
  std::unique_ptr<Process> daemon_;
};

TEST_F(RelayClientSystemTest, LogsInEveryPassKeepsTheSessionAliveAndLogsInAgainAfterAChange) {
  const std::string auth = R"({"cmd":"auth","type":"0","user":"box","pass":"secret","devid":"dev-7"})";
  EXPECT_EQ(next(), auth);
  EXPECT_EQ(next(), auth) << "again on the next pass";
  reply(R"({"cmd":"authok","id":"17"})");
  EXPECT_EQ(next(), R"({"cmd":"alive","id":"17"})");
  EXPECT_NE(daemon_->errors().find("client id 17\n"), std::string::npos);

  test::TestViewer viewer;
  viewer.register_viewer();
  ASSERT_TRUE(viewer.wait_for_reply(kPassTimeout));
  viewer.send(
      test::viewer_frame(R"({"cmd":"updateparam","name":"server_connection","value":"127.0.0.1","value2":")" +
                         std::to_string(test::local_port(server_.get())) +
                         R"(","value3":"box2","value4":"secret","value5":"dev-7","value6":"1"})"));
  // At most one more alive may have been on its way.
  std::optional<std::string> message = next();
  if (message == R"({"cmd":"alive","id":"17"})") message = next();
  EXPECT_EQ(message, R"({"cmd":"auth","type":"0","user":"box2","pass":"secret","devid":"dev-7"})");
}

}  // namespace
}  // namespace qbx
