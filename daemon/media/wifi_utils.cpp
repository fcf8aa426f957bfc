#include "daemon/media/wifi_utils.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "common/text.h"
#include "common/tool_runner.h"

namespace qbx {
namespace {

using JsonDocument = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

std::int8_t low_byte(const cJSON* number) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(number->valueint & 0xFF));
}

void apply_status_members(const cJSON* line, LinkStatus& status) {
  const cJSON* ssid = cJSON_GetObjectItem(line, "ssid");
  if (cJSON_IsString(ssid)) {
    copy_text(status.ssid, ssid->valuestring);
    status.has_ssid = true;
  }
  if (const cJSON* freq = cJSON_GetObjectItem(line, "freq")) status.frequency = freq->valueint;
  if (const cJSON* quality = cJSON_GetObjectItem(line, "quality")) status.quality = low_byte(quality);
  if (const cJSON* max = cJSON_GetObjectItem(line, "quality_max")) status.quality_max = low_byte(max);
  if (const cJSON* signal = cJSON_GetObjectItem(line, "signal")) status.signal = low_byte(signal);
}

// iwlist prints a network's name on a line of the form ESSID:"name".
constexpr std::string_view kNameTag = "ESSID:";

}  // namespace

void read_link_status_line(const char* line, LinkStatus& status) {
  JsonDocument json(cJSON_Parse(line), &cJSON_Delete);
  if (cJSON_IsObject(json.get())) apply_status_members(json.get(), status);
}

// The text after the tag without its first character and its last two (the
// quotes and the line break).
std::optional<std::string_view> scan_network_name(std::string_view line) {
  const std::size_t tag = line.find(kNameTag);
  if (tag == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(tag + kNameTag.size());
  if (rest.size() < 3) return std::string_view{};
  return rest.substr(1, rest.size() - 3);
}

bool ScanResult::add_name(std::string_view name) {
  const std::string_view separator = has_names_ ? "," : "";
  const std::size_t needed = separator.size() + name.size();
  if (closed_ || needed >= kSize - length_) {
    closed_ = true;
    return false;
  }
  // std::copy: an empty name may have no storage at all, which memcpy must
  // not be given.
  char* end = std::copy(separator.begin(), separator.end(), text_.data() + length_);
  std::copy(name.begin(), name.end(), end);
  length_ += needed;
  text_[length_] = '\0';
  has_names_ = true;
  return true;
}

// The whole output is read even once the result is full, so that iwlist
// ends on its own and its exit status comes back, rather than its death on a
// closed pipe.
int wifi_scan(const char* interface, ScanResult& result, std::chrono::milliseconds time_limit) {
  ToolOutput scan({"iwlist", interface, "scan"}, time_limit);
  if (!scan.started()) return 0;
  char line[kScanLineSize];
  while (scan.read_line(line, sizeof line)) {
    if (const std::optional<std::string_view> name = scan_network_name(line)) result.add_name(*name);
  }
  return scan.finish();
}

int query_link_status(const char* interface, LinkStatus& status, std::chrono::milliseconds time_limit) {
  ToolOutput tool({kLinkProbeTool, interface}, time_limit);
  if (!tool.started()) return 0;
  // Kept aside until the tool has finished: a tool that hangs halfway has
  // reported nothing.
  LinkStatus read = status;
  char line[kLinkStatusLineSize];
  while (tool.read_line(line, sizeof line)) read_link_status_line(line, read);
  const int exit_status = tool.finish();
  if (!tool.timed_out()) status = read;
  return exit_status;
}

}  // namespace qbx
