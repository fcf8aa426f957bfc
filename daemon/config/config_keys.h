// The configuration keys: each names one field of ConfigRecord and the rule
// by which its value text is stored. The configuration reader finds every
// entry's key here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/shared_records.h"
#include "daemon/state/records.h"

namespace qbx {

enum class ConfigRule : std::uint8_t {
  Bool,         // base-10 integer, stored as 1 when not 0
  I32,          // base-10 integer
  U8,           // base-10 integer, low 8 bits
  Text,         // at most size - 1 characters
  QuotedText,   // as Text, then every '"' deleted (the file quotes these)
  RcMap,        // Text of the RC channel map, also rebuilds HudRecord's table
  JsAxisMap,    // Text of the joystick axis map, likewise
  JsButtonMap,  // Text of the joystick button map, likewise
};

struct ConfigKey {
  const char* name;
  ConfigRule rule;
  std::size_t offset;  // into ConfigRecord
  std::size_t size;    // bytes the rule may use, terminator included for texts
};

#define QBX_CONFIG_KEY(name, rule, field)                                              \
  ConfigKey {                                                                          \
    name, ConfigRule::rule, offsetof(ConfigRecord, field), sizeof(ConfigRecord::field) \
  }

// In the order in which the reader tests them.
inline constexpr auto kConfigKeys = std::to_array<ConfigKey>({
    QBX_CONFIG_KEY("hdmi_enabled", Bool, hdmi_enabled),
    QBX_CONFIG_KEY("udp_enabled", Bool, udp_enabled),
    QBX_CONFIG_KEY("rtmp_enabled", Bool, rtmp_enabled),
    QBX_CONFIG_KEY("mpegts_enabled", Bool, mpegts_enabled),
    QBX_CONFIG_KEY("tcp_enabled", Bool, tcp_enabled),
    QBX_CONFIG_KEY("rtsp_enabled", Bool, rtsp_enabled),
    QBX_CONFIG_KEY("record_enabled", Bool, record_enabled),
    QBX_CONFIG_KEY("video_transcode_enabled", Bool, video_transcode_enabled),
    QBX_CONFIG_KEY("video_bitrate", I32, video_bitrate),
    QBX_CONFIG_KEY("video_width", I32, video_width),
    QBX_CONFIG_KEY("video_height", I32, video_height),
    QBX_CONFIG_KEY("disable_video_stream", Bool, disable_video_stream),
    QBX_CONFIG_KEY("video_hflip", Bool, video_hflip),
    QBX_CONFIG_KEY("video_vflip", Bool, video_vflip),
    QBX_CONFIG_KEY("audio_enabled", Bool, audio_enabled),
    QBX_CONFIG_KEY("audio_bitrate", I32, audio_bitrate),
    QBX_CONFIG_KEY("audio_volume", I32, audio_volume),
    QBX_CONFIG_KEY("audio_autogain", Bool, audio_autogain),
    QBX_CONFIG_KEY("rc_input_enabled", Bool, rc_input_enabled),
    QBX_CONFIG_KEY("rc_input_mode", Text, rc_input_mode),
    QBX_CONFIG_KEY("rc2_input_mode", Text, rc2_input_mode),
    QBX_CONFIG_KEY("rc_input_map", RcMap, rc_input_map),
    QBX_CONFIG_KEY("rc_input_speed_pan", I32, rc_input_speed_pan),
    QBX_CONFIG_KEY("rc_input_speed_tilt", I32, rc_input_speed_tilt),
    QBX_CONFIG_KEY("rc_input_inverse_pan", I32, rc_input_inverse_pan),
    QBX_CONFIG_KEY("rc_input_inverse_tilt", I32, rc_input_inverse_tilt),
    QBX_CONFIG_KEY("rc_input_exp", Bool, rc_input_exp),
    QBX_CONFIG_KEY("rc_input_abs", Bool, rc_input_abs),
    QBX_CONFIG_KEY("joystick_enabled", Bool, joystick_enabled),
    QBX_CONFIG_KEY("js_speed_pan", I32, js_speed_pan),
    QBX_CONFIG_KEY("js_speed_tilt", I32, js_speed_tilt),
    QBX_CONFIG_KEY("js_axis_map", JsAxisMap, js_axis_map),
    QBX_CONFIG_KEY("js_buttons_map", JsButtonMap, js_buttons_map),
    QBX_CONFIG_KEY("display_enabled", Bool, display_enabled),
    QBX_CONFIG_KEY("osd_enabled", Bool, osd_enabled),
    QBX_CONFIG_KEY("osd_border_width", U8, osd_border_width),
    QBX_CONFIG_KEY("osd_border_height", U8, osd_border_height),
    QBX_CONFIG_KEY("osd_top_offset", U8, osd_top_offset),
    QBX_CONFIG_KEY("osd_bottom_offset", U8, osd_bottom_offset),
    QBX_CONFIG_KEY("hud_enabled", Bool, hud_enabled),
    QBX_CONFIG_KEY("internal_camera_enabled", Bool, internal_camera_enabled),
    QBX_CONFIG_KEY("internal_camera_fullscreen", Bool, internal_camera_fullscreen),
    QBX_CONFIG_KEY("focus_assistant_enabled", Bool, focus_assistant_enabled),
    QBX_CONFIG_KEY("rtmp_url", QuotedText, rtmp_url),
    QBX_CONFIG_KEY("tcp_port", I32, tcp_port),
    QBX_CONFIG_KEY("mpegts_clients", Text, mpegts_clients),
    QBX_CONFIG_KEY("udp_clients", Text, udp_clients),
    QBX_CONFIG_KEY("ap_iface", Text, ap_iface),
    QBX_CONFIG_KEY("ap_ssid", QuotedText, ap_ssid),
    QBX_CONFIG_KEY("ap_psk", QuotedText, ap_psk),
    QBX_CONFIG_KEY("ap_country", Text, ap_country),
    QBX_CONFIG_KEY("ap_mode", I32, ap_mode),
    QBX_CONFIG_KEY("ap_channel", I32, ap_channel),
    QBX_CONFIG_KEY("wifi_iface", Text, wifi_iface),
    QBX_CONFIG_KEY("wifi_ssid", QuotedText, wifi_ssid),
    QBX_CONFIG_KEY("wifi_psk", QuotedText, wifi_psk),
    QBX_CONFIG_KEY("camera_iface", Text, camera_iface),
    QBX_CONFIG_KEY("camera_ssid", QuotedText, camera_ssid),
    QBX_CONFIG_KEY("camera_psk", QuotedText, camera_psk),
    QBX_CONFIG_KEY("server_enabled", Bool, server_enabled),
    // The field has room for 19 bytes, but it holds a dotted IPv4 address of
    // at most 15 characters and never more is stored there.
    ConfigKey{"server_host", ConfigRule::QuotedText, offsetof(ConfigRecord, server_host), 16},
    QBX_CONFIG_KEY("server_port", I32, server_port),
    QBX_CONFIG_KEY("server_user", QuotedText, server_user),
    QBX_CONFIG_KEY("server_pass", QuotedText, server_pass),
    QBX_CONFIG_KEY("server_devid", QuotedText, server_devid),
});

#undef QBX_CONFIG_KEY

static_assert(kConfigKeys.size() == 65);

constexpr std::span<const ConfigKey> config_keys() {
  return kConfigKeys;
}

// The key of that exact name (case matters), or nullptr.
constexpr const ConfigKey* find_config_key(std::string_view name) {
  for (const ConfigKey& key : kConfigKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

// Stores a value text into the private ConfigRecord by the key's rule; the
// map rules also rebuild their function table in HudRecord.
void store_config_value(Records& records, const ConfigKey& key, const char* value);

}  // namespace qbx
