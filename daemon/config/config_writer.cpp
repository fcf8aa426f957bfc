#include "daemon/config/config_writer.h"

#include <fcntl.h>
#include <ini.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/unique_fd.h"
#include "daemon/config/config_keys.h"
#include "daemon/config/file_replacement.h"

namespace qbx {

namespace {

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

// A file's whole text, or why there is none.
struct FileText {
  std::string text;
  int error = 0;  // errno; EFBIG for a file far larger than any the writer makes
};

FileText read_whole(const char* path) {
  constexpr std::size_t kLargest = 64 * 1024;
  const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return {{}, errno};
  std::string text(kLargest + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {{}, errno};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kLargest) return {{}, EFBIG};
  text.resize(filled);
  return {std::move(text), 0};
}

}  // namespace

std::string without_carriage_returns(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool line_end_follows = i + 1 == text.size() || text[i + 1] == '\n';
    if (text[i] != '\r' || !line_end_follows) lines += text[i];
  }
  return lines;
}

std::optional<std::string> read_master(const char* path) {
  FileText read = read_whole(path);
  if (read.error != 0) return std::nullopt;
  return std::move(read.text);
}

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

bool value_reads_back(const ConfigKey& key, std::string_view value) {
  const std::string_view stored = value.substr(0, std::min(value.size(), key.size - 1));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (is_control_character(c)) return false;
    if (c == ';' && i > 0 && std::isspace(static_cast<unsigned char>(stored[i - 1]))) return false;
  }
  const bool quoted = key.rule == ConfigRule::QuotedText;
  // A quoted value is written between quotes as it is, and the reader drops
  // every quote in it.
  if (quoted && stored.find('"') != std::string_view::npos) return false;
  // The reader strips the white space around a value; only quotes keep it.
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  if (!quoted && !stored.empty() && (space(stored.front()) || space(stored.back()))) return false;
  const std::size_t quotes = quoted ? 2 : 0;
  const std::size_t entry = std::strlen(key.name) + 1 + quotes + stored.size();
  // The reader takes a line in pieces of at most INI_MAX_LINE - 1 bytes; a
  // line end cut off into a piece of its own is an empty line to it.
  return entry <= INI_MAX_LINE - 1;
}

ConfigWriteResult ConfigWriter::write_config() {
  using Failure = ConfigWriteResult::Failure;
  const std::lock_guard run(run_mutex_);
  const std::string text = config_file_text(records_.config_copy());
  Replacement master;
  boot_.while_writable([&] { master = replace_file(files_.master, text); });
  ConfigWriteResult result;
  if (!master.done()) result = {Failure::Master, master.error};
  // A master that could not even be opened leaves the copy as it was.
  if (master.outcome != Replacement::Outcome::NotOpened) {
    const ConfigWriteResult copy = regenerate_copy();
    if (result.written()) result = copy;
  }
  if (!result.written()) log_failure(result);
  return result;
}

ConfigWriteResult ConfigWriter::regenerate_copy() {
  using Failure = ConfigWriteResult::Failure;
  const FileText master = read_whole(files_.master);
  if (master.error != 0) return {Failure::MasterReadBack, master.error};
  const Replacement copy = replace_file(files_.copy, without_carriage_returns(master.text));
  if (!copy.done()) return {Failure::Copy, copy.error};
  return {};
}

void ConfigWriter::log_failure(const ConfigWriteResult& result) {
  using Failure = ConfigWriteResult::Failure;
  const bool of_copy = result.failure == Failure::Copy;
  const char* action = result.failure == Failure::MasterReadBack ? "read" : "write";
  log_line(log_limiter_, "cannot %s %s: %s\n", action, of_copy ? files_.copy : files_.master,
           std::generic_category().message(result.error).c_str());
}

}  // namespace qbx
