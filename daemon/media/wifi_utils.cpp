#include "daemon/media/wifi_utils.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/text.h"
#include "common/tool_runner.h"

namespace qbx {
namespace {

using JsonDocument = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

std::int8_t low_byte(const cJSON* number) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(number->valueint & 0xFF));
}

void apply_status_line(const cJSON* line, LinkStatus& status) {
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

}  // namespace

int query_link_status(const char* interface, LinkStatus& status, std::chrono::milliseconds time_limit) {
  ToolOutput tool({kLinkProbeTool, interface}, time_limit);
  if (!tool.started()) return 0;
  // Kept aside until the tool has finished: a tool that hangs halfway has
  // reported nothing.
  LinkStatus read = status;
  char line[99];
  while (tool.read_line(line, sizeof line)) {
    JsonDocument json(cJSON_Parse(line), &cJSON_Delete);
    if (cJSON_IsObject(json.get())) apply_status_line(json.get(), read);
  }
  const int exit_status = tool.finish();
  if (!tool.timed_out()) status = read;
  return exit_status;
}

}  // namespace qbx
