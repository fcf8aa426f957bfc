#include "tests/support/rtmp_server.h"

#include <signal.h>
#include <sys/socket.h>

#include <utility>

#include "tests/support/sockets.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerTimeout = 5s;

// The part of `text` from `start` up to `end`, without them; empty when
// either is missing.
std::string between(const std::string& text, const std::string& start, const std::string& end,
                    std::size_t from = 0) {
  const std::size_t begin = text.find(start, from);
  if (begin == std::string::npos) return {};
  const std::size_t stop = text.find(end, begin + start.size());
  if (stop == std::string::npos) return {};
  return text.substr(begin + start.size(), stop - begin - start.size());
}

}  // namespace

bool RtmpServer::available() {
  Process probe({source_path("tests/support/rtmp-server")});
  return probe.wait_exit(kAnswerTimeout) == 2;  // a usage error, not 77
}

RtmpServer::RtmpServer(std::string dir) : dir_(std::move(dir)) {}

bool RtmpServer::start(std::chrono::milliseconds timeout) {
  server_.emplace(std::vector<std::string>{source_path("tests/support/rtmp-server"), dir_,
                                           std::to_string(kPort), std::to_string(kStatPort)});
  return wait_until(
      [&] {
        return statistics().has_value() && static_cast<bool>(tcp_connect({"127.0.0.1", kPort}, 1s));
      },
      timeout);
}

void RtmpServer::stop() {
  if (!server_) return;
  server_->signal(SIGTERM);
  server_->wait_exit(kAnswerTimeout);
  server_.reset();
}

std::string RtmpServer::url(const std::string& key) {
  return "rtmp://127.0.0.1:" + std::to_string(kPort) + "/live/" + key;
}

std::optional<std::string> RtmpServer::statistics() const {
  const UniqueFd connection = tcp_connect({"127.0.0.1", kStatPort}, kAnswerTimeout);
  if (!connection || !send_all(connection.get(), "GET /stat HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"))
    return std::nullopt;
  std::string answer;
  while (std::optional<std::string> part = receive(connection.get(), kAnswerTimeout)) answer += *part;
  if (answer.rfind("HTTP/1.1 200", 0) != 0 && answer.rfind("HTTP/1.0 200", 0) != 0) return std::nullopt;
  return answer;
}

bool RtmpServer::publishing(const std::string& key, int width, int height) const {
  const std::optional<std::string> page = statistics();
  if (!page) return false;
  for (std::size_t at = page->find("<stream>"); at != std::string::npos;
       at = page->find("<stream>", at + 1)) {
    const std::string stream = between(*page, "<stream>", "</stream>", at);
    if (between(stream, "<name>", "</name>") != key) continue;
    const std::string video = between(stream, "<video>", "</video>");
    return stream.find("<publishing/>") != std::string::npos &&
           between(video, "<width>", "</width>") == std::to_string(width) &&
           between(video, "<height>", "</height>") == std::to_string(height);
  }
  return false;
}

}  // namespace qbx::test
