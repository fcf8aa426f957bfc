// camsim's media side: the camera's card served over anonymous, read-only
// FTP on the camera's video address, as the camera serves its own card. The
// server is a program of its own that camsim starts, owns and stops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/camsim/child_process.h"

namespace qbx::camsim {

class FtpService {
 public:
  static constexpr std::uint16_t kPort = 21;

  // Starts the server on address:21 with `root` as its root and returns
  // once it accepts connections, after the line "ftp serving ROOT on
  // ADDRESS:21". False, after a line on standard error, when the server
  // ends first or does not accept in time; false too when a stop comes
  // first. The server stops when the service goes.
  bool start(const std::filesystem::path& root, const std::string& address);

 private:
  ChildProcess server_;
};

}  // namespace qbx::camsim
