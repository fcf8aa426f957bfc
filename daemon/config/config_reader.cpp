#include "daemon/config/config_reader.h"

#include <ini.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "daemon/config/config_keys.h"
#include "daemon/state/build_settings.h"

namespace qbx {

namespace {

// 32 empty items: no RC channel has a function.
constexpr const char* kNoRcFunctions = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,";

int on_entry(void* records, const char* section, const char* name, const char* value) {
  return config_entry(*static_cast<Records*>(records), section, name, value);
}

// Values that a missing key or a zero in the file leaves unusable.
void apply_defaults(ConfigRecord& config) {
  if (config.video_width == 0) config.video_width = 1280;
  if (config.video_height == 0) config.video_height = 720;
  if (config.video_bitrate == 0) config.video_bitrate = 1000000;
  if (config.server_host[0] == '\0') copy_text(config.server_host, kDefaultRelayHost);
  if (config.server_port == 0) config.server_port = 4242;
  // Only the text: the RC table in HudRecord keeps what start-up left there.
  if (config.rc_input_map[0] == '\0') copy_text(config.rc_input_map, kNoRcFunctions);
}

}  // namespace

int load_config(Records& records, const char* path) {
  ConfigRecord* shared = open_config_record();
  if (shared != nullptr) munmap(shared, sizeof(ConfigRecord));
  return read_config(records, path);
}

int read_config(Records& records, const char* path) {
  ConfigRecord& config = records.config_record();
  config = ConfigRecord{};
  copy_text(config.rc_input_mode, "pwm");
  copy_text(config.rc2_input_mode, "sbus");
  const int result = ini_parse(path, on_entry, &records);
  // Without a file the box stays unconfigured: with the defaults it would
  // contact the default relay server.
  if (result < 0) return result;
  apply_defaults(config);
  return result;
}

std::size_t longest_value(const ConfigKey& key) {
  // The name and its '=' come first on the line.
  const std::size_t after_name = INI_MAX_LINE - 1 - (std::strlen(key.name) + 1);
  return std::min(key.size - 1, after_name);
}

int config_entry(Records& records, const char* section, const char* name, const char* value) {
  if (section[0] != '\0') return 0;
  const ConfigKey* key = find_config_key(name);
  if (key == nullptr) return 0;
  store_config_value(records, *key, value);
  return 1;
}

}  // namespace qbx
