#include "daemon/config/start_environment.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "common/shared_records.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "daemon/config/config_reader.h"
#include "daemon/config/config_writer.h"
#include "daemon/config/file_replacement.h"
#include "daemon/state/records.h"

namespace qbx {

namespace {

constexpr std::size_t kInterfaceNameLongest = 15;  // IFNAMSIZ less the terminator

bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

}  // namespace

FoundFile first_existing_file(std::span<const char* const> paths) {
  for (const char* path : paths) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return {FoundFile::State::Unreadable, path};
    }
    const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!S_ISREG(status.st_mode) || !file) return {FoundFile::State::Unreadable, path};
    return {FoundFile::State::Found, path};
  }
  return {};
}

CopyResult copy_config(const char* copy, std::span<const char* const> sources, std::string* used_source) {
  const FoundFile source = first_existing_file(sources);
  if (used_source != nullptr) *used_source = source.path;
  if (source.state == FoundFile::State::NoneExists) return CopyResult::NoSource;
  if (source.state == FoundFile::State::Unreadable) return CopyResult::Unreadable;
  const std::optional<std::string> text = read_master(source.path.c_str());
  if (!text) return CopyResult::Unreadable;
  if (!replace_file(copy, without_carriage_returns(*text)).done()) return CopyResult::NotWritten;
  return CopyResult::Done;
}

bool usable_interface_name(std::string_view name) {
  if (name.empty() || name.size() > kInterfaceNameLongest) return false;
  if (name == "." || name == ".." || name.front() == '-') return false;
  for (const char c : name) {
    if (!name_character(c)) return false;
  }
  return true;
}

CameraInterface camera_interface(std::span<const char* const> configs) {
  const FoundFile config = first_existing_file(configs);
  CameraInterface result;
  result.path = config.path;
  if (config.state == FoundFile::State::NoneExists) return result;
  result.state = CameraInterface::State::Unreadable;
  if (config.state == FoundFile::State::Unreadable) return result;

  HudRecord hud{};
  Records records(hud);
  if (read_config(records, config.path.c_str()) < 0) return result;
  result.name = text_of(records.config_record().camera_iface);
  if (result.name.empty()) {
    result.state = CameraInterface::State::NotConfigured;
  } else {
    result.state =
        usable_interface_name(result.name) ? CameraInterface::State::Found : CameraInterface::State::BadName;
  }
  return result;
}

std::string camera_environment(std::string_view interface_name) {
  return "QBX_CAMERA_IFACE=" + std::string(interface_name) + "\n";
}

}  // namespace qbx
