// The configuration file as the daemon reads it at start, with the texts it
// parses further (the RC and joystick maps on reading, the raw-UDP clients
// when the media relay starts). The box writes its settings out on every
// change a viewer makes, so:
// - once written and read, they must come back unchanged from every further
//   write and read (the first round may drop what an entry cannot hold: a
//   carriage return inside a value, white space that a cut left at its end);
// - a text that a viewer may set, as the writer's check lets it through,
//   must read back as it was stored (less the quotes of a quoted key).
// The input is the file, and also the text for the second check.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.h"
#include "daemon/config/config_keys.h"
#include "daemon/config/config_reader.h"
#include "daemon/config/config_writer.h"
#include "daemon/media/udp_client_list.h"
#include "daemon/state/records.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// A file in memory that the reader opens by its /proc path.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("config", 0)) {
    std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
  }
  const char* hold(const void* bytes, std::size_t size) {
    require(ftruncate(fd_, 0) == 0);
    require(pwrite(fd_, bytes, size, 0) == static_cast<ssize_t>(size));
    return path_;
  }

 private:
  int fd_;
  char path_[40];
};

// What the record holds after `text` was read.
qbx::ConfigRecord read_back(MemoryFile& file, const std::string& text) {
  qbx::HudRecord hud{};
  qbx::Records records(hud);
  require(qbx::read_config(records, file.hold(text.data(), text.size())) >= 0);
  return records.config_record();
}

void check_settled(MemoryFile& file, const qbx::ConfigRecord& config) {
  const qbx::ConfigRecord once = read_back(file, qbx::config_file_text(config));
  const std::string written = qbx::config_file_text(once);
  const qbx::ConfigRecord twice = read_back(file, written);
  require(qbx::config_file_text(twice) == written);
  require(std::memcmp(&once, &twice, sizeof once) == 0);
}

bool is_text(const qbx::ConfigKey& key) {
  return key.rule != qbx::ConfigRule::Bool && key.rule != qbx::ConfigRule::I32 &&
         key.rule != qbx::ConfigRule::U8;
}

// The input as a viewer's "updateparam" stores it into one text key (chosen
// by its first byte) when the writer's check lets it in, written and read
// back. (A text that is empty once stored reads back as the key's default,
// where it has one.)
void check_viewer_text(MemoryFile& file, std::string_view input) {
  if (input.size() < 2) return;
  const auto keys = qbx::config_keys();
  const qbx::ConfigKey& key = keys[static_cast<unsigned char>(input[0]) % keys.size()];
  const std::string_view value = input.substr(1);
  const std::string text(value.substr(0, std::min<std::size_t>(value.find('\0'), 300)));
  if (!is_text(key) || !qbx::value_reads_back(key, text)) return;
  qbx::ConfigRecord config{};
  char* field = reinterpret_cast<char*>(&config) + key.offset;
  const std::size_t stored = std::min(text.size(), key.size - 1);
  std::memcpy(field, text.data(), stored);
  std::string expected(field, stored);
  if (key.rule == qbx::ConfigRule::QuotedText) std::erase(expected, '"');
  if (expected.empty()) return;
  const qbx::ConfigRecord back = read_back(file, qbx::config_file_text(config));
  const char* back_field = reinterpret_cast<const char*>(&back) + key.offset;
  require(std::string_view(back_field, strnlen(back_field, key.size)) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  qbx::HudRecord hud{};
  qbx::Records records(hud);
  if (qbx::read_config(records, file.hold(data, size)) < 0) return 0;
  qbx::UdpClientList udp_clients;
  udp_clients.parse_udp_clients(qbx::text_of(records.config_record().udp_clients));

  check_settled(file, records.config_record());
  check_viewer_text(file, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
