// qbxenv: what the box's systemd units run before they start a program.
//   qbxenv config COPY SOURCE...
//     the first SOURCE that exists, CR-free, becomes COPY (the daemon's
//     quillerbandix.conf); exit 0, or 1 with COPY left as it was.
//   qbxenv camera-env ENVFILE CONFIG...
//     camera_iface of the first CONFIG that exists goes into ENVFILE as
//     QBX_CAMERA_IFACE=NAME for a pump's -i. Exit 0: start the pump; 1: no
//     usable camera interface, leave the pump stopped; 255: a file could not
//     be read or written, start again later. (As an ExecCondition: 1 skips
//     the unit, 255 fails it.)
//   Exit 2: a bad command line; --help prints the usage and exits 0.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "common/log.h"
#include "common/printable_text.h"
#include "daemon/config/file_replacement.h"
#include "daemon/config/start_environment.h"

namespace qbx {
namespace {

constexpr int kDone = 0;
constexpr int kSkip = 1;
constexpr int kBadCommandLine = 2;
constexpr int kTryAgain = 255;

constexpr const char* kUsage =
    "usage: qbxenv config COPY SOURCE...\n"
    "       qbxenv camera-env ENVFILE CONFIG...\n";
constexpr const char* kHelp =
    "What the box's systemd units run before they start a program:\n"
    "  config      the first SOURCE that exists, without its CRs, becomes COPY\n"
    "              (exit 1: none exists, it cannot be read or COPY cannot be\n"
    "              written; COPY stays as it was)\n"
    "  camera-env  camera_iface of the first CONFIG that exists goes into ENVFILE\n"
    "              as QBX_CAMERA_IFACE=NAME for a pump's -i (exit 1: no usable\n"
    "              interface, leave the pump stopped; 255: a file could not be\n"
    "              read or written, try again later)\n"
    "Exit 0: done; 2: a bad command line.\n";

int run_config(const char* copy, std::span<const char* const> sources) {
  std::string source;
  switch (copy_config(copy, sources, &source)) {
    case CopyResult::Done:
      log_line("qbxenv: %s from %s\n", printable(copy).c_str(), printable(source).c_str());
      return 0;
    case CopyResult::NoSource:
      log_line("qbxenv: no configuration file exists; %s stays as it is\n", printable(copy).c_str());
      return 1;
    case CopyResult::Unreadable:
      log_line("qbxenv: cannot read %s; %s stays as it is\n", printable(source).c_str(),
               printable(copy).c_str());
      return 1;
    case CopyResult::NotWritten: log_line("qbxenv: cannot write %s\n", printable(copy).c_str()); return 1;
  }
  return 1;
}

int run_camera_env(const char* env_file, std::span<const char* const> configs) {
  const CameraInterface camera = camera_interface(configs);
  const PrintableText path = printable(camera.path);
  std::error_code ignored;
  switch (camera.state) {
    case CameraInterface::State::Found:
      // Made here too: for a run by hand, and should systemd make the
      // unit's runtime directory only for its later commands.
      std::filesystem::create_directories(std::filesystem::path(env_file).parent_path(), ignored);
      if (!replace_file(env_file, camera_environment(camera.name)).done()) {
        log_line("qbxenv: cannot write %s\n", printable(env_file).c_str());
        return kTryAgain;
      }
      log_line("qbxenv: camera interface %s (from %s)\n", camera.name.c_str(), path.c_str());
      return 0;
    case CameraInterface::State::NotConfigured:
      log_line("qbxenv: no camera interface: camera_iface is empty in %s\n", path.c_str());
      return kSkip;
    case CameraInterface::State::BadName:
      log_line("qbxenv: camera_iface \"%s\" in %s is no interface name\n", printable(camera.name).c_str(),
               path.c_str());
      return kSkip;
    case CameraInterface::State::NoConfig:
      log_line("qbxenv: no configuration file exists, so no camera interface\n");
      return kSkip;
    case CameraInterface::State::Unreadable:
      log_line("qbxenv: cannot read %s\n", path.c_str());
      return kTryAgain;
  }
  return kTryAgain;
}

std::span<const char* const> arguments(int argc, char** argv) {
  return {argv + 3, static_cast<std::size_t>(argc - 3)};
}

}  // namespace
}  // namespace qbx

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "config") == 0) {
    return qbx::run_config(argv[2], qbx::arguments(argc, argv));
  }
  if (argc >= 4 && std::strcmp(argv[1], "camera-env") == 0) {
    return qbx::run_camera_env(argv[2], qbx::arguments(argc, argv));
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(qbx::kUsage, stdout);
    std::fputs(qbx::kHelp, stdout);
    return qbx::kDone;
  }
  std::fputs(qbx::kUsage, stderr);
  return qbx::kBadCommandLine;
}
