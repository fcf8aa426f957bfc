#include "daemon/config/config_keys.h"

#include <cstdlib>
#include <cstring>

#include "common/relaxed.h"
#include "daemon/config/control_maps.h"

namespace qbx {

namespace {

// Like atoi: optional white space and sign, digits up to the first other
// character, 0 without digits; the low 32 bits of what was read.
std::int32_t base10_integer(const char* value) {
  return static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
}

// The key's field inside the record. The offsets come from offsetof on a
// field of the type that the rule stores, so the cast names that field.
template <class T>
T& field_of(ConfigRecord& config, const ConfigKey& key) {
  return *reinterpret_cast<T*>(reinterpret_cast<std::byte*>(&config) + key.offset);
}

// No setting's text (a name, a password, a URL, a list) has a use for a
// control character and no viewer can set one, so one in the file is an
// editor's slip and goes. For a quoted key the quotes go too, and both
// before the cut: the quotes are the file's, not the value's, and a value
// that fills its field is written between them.
void store_text(ConfigRecord& config, const ConfigKey& key, const char* value) {
  const bool quoted = key.rule == ConfigRule::QuotedText;
  char* field = &field_of<char>(config, key);
  std::size_t length = 0;
  for (const char* c = value; *c != '\0' && length < key.size - 1; ++c) {
    if (!is_control_character(*c) && !(quoted && *c == '"')) field[length++] = *c;
  }
  std::memset(field + length, '\0', key.size - length);
}

}  // namespace

void store_config_value(Records& records, const ConfigKey& key, const char* value) {
  ConfigRecord& config = records.config_record();
  HudRecord& hud = records.hud_record();
  switch (key.rule) {
    case ConfigRule::Bool: store_relaxed(field_of<bool>(config, key), base10_integer(value) != 0); return;
    case ConfigRule::I32: store_relaxed(field_of<std::int32_t>(config, key), base10_integer(value)); return;
    case ConfigRule::U8:
      store_relaxed(field_of<std::uint8_t>(config, key), base10_integer(value) & 0xFF);
      return;
    case ConfigRule::Text:
    case ConfigRule::QuotedText: store_text(config, key, value); return;
    case ConfigRule::RcMap:
      store_text(config, key, value);
      parse_rc_map(hud, &field_of<char>(config, key));
      return;
    case ConfigRule::JsAxisMap:
      store_text(config, key, value);
      parse_js_axis_map(hud, &field_of<char>(config, key));
      return;
    case ConfigRule::JsButtonMap:
      store_text(config, key, value);
      parse_js_button_map(hud, &field_of<char>(config, key));
      return;
  }
}

}  // namespace qbx
