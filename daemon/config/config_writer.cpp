#include "daemon/config/config_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/tool_runner.h"
#include "common/unique_fd.h"
#include "daemon/config/config_keys.h"

namespace qbx {

namespace {

constexpr std::chrono::milliseconds kMountTimeLimit{10000};
constexpr std::string_view kHeading = "# Quillerbandix config file\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

const char* field_of(const ConfigRecord& config, const ConfigKey& key) {
  return reinterpret_cast<const char*>(&config) + key.offset;
}

template <class T>
void append_number(std::string& text, const ConfigRecord& config, const ConfigKey& key) {
  T value;
  std::memcpy(&value, field_of(config, key), sizeof value);
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

// A line break inside a value would end the entry and start another one
// when the file is read, so none is written.
void append_text(std::string& text, const ConfigRecord& config, const ConfigKey& key) {
  const char* field = field_of(config, key);
  for (const char c : std::string_view(field, strnlen(field, key.size))) {
    if (c != '\r' && c != '\n') text += c;
  }
}

void append_value(std::string& text, const ConfigRecord& config, const ConfigKey& key) {
  switch (key.rule) {
    case ConfigRule::Bool:
    case ConfigRule::U8: append_number<std::uint8_t>(text, config, key); return;
    case ConfigRule::I32: append_number<std::int32_t>(text, config, key); return;
    case ConfigRule::Text:
    case ConfigRule::RcMap:
    case ConfigRule::JsAxisMap:
    case ConfigRule::JsButtonMap: append_text(text, config, key); return;
    case ConfigRule::QuotedText:
      text += '"';
      append_text(text, config, key);
      text += '"';
      return;
  }
}

// The file's line ends with the CR of each removed.
std::string without_carriage_returns(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool line_end_follows = i + 1 == text.size() || text[i + 1] == '\n';
    if (text[i] != '\r' || !line_end_follows) lines += text[i];
  }
  return lines;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string config_file_text(const ConfigRecord& config) {
  std::string text(kHeading);
  for (const ConfigKey& key : config_keys()) {
    text += key.comment;
    text += key.name;
    text += '=';
    append_value(text, config, key);
    text += kLineEnd;
    text += kLineEnd;
  }
  return text;
}

void ConfigWriter::write_config() {
  const std::lock_guard run(run_mutex_);
  const std::string text = config_file_text(records_.config_copy());
  run_tool({"mount", "-o", "rw,remount", files_.mount_point}, kMountTimeLimit);
  {
    const UniqueFd file(::open(files_.master, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) return;
    write_all(file.get(), text);
  }
  run_tool({"umount", files_.mount_point}, kMountTimeLimit);
  run_tool({"mount", files_.mount_point}, kMountTimeLimit);
  const UniqueFd copy(::open(files_.copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (copy) write_all(copy.get(), without_carriage_returns(text));
}

}  // namespace qbx
