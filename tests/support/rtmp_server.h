// An RTMP server in the test's sandbox: tests/support/rtmp-server (nginx and
// its RTMP module) started and stopped as a test needs, and what it says
// about the streams published to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/process.h"

namespace qbx::test {

class RtmpServer {
 public:
  static constexpr std::uint16_t kPort = 1935;
  static constexpr std::uint16_t kStatPort = 8080;

  // nginx and the RTMP module are installed.
  static bool available();

  // Its files in `dir`; not started yet.
  explicit RtmpServer(std::string dir);

  // Starts it and waits until it takes connections; false if it did not.
  bool start(std::chrono::milliseconds timeout);
  // Ends it (SIGTERM) and waits for it.
  void stop();
  bool running() { return server_ && server_->running(); }

  // rtmp://127.0.0.1:1935/live/KEY
  static std::string url(const std::string& key);
  // Whether a stream with this key is being published now, with a video
  // track of this size.
  bool publishing(const std::string& key, int width, int height) const;
  // The statistics page, as it came; nothing when the server did not answer.
  std::optional<std::string> statistics() const;
  std::string log() const { return server_ ? server_->errors() : ""; }

 private:
  std::string dir_;
  std::optional<Process> server_;
};

}  // namespace qbx::test
