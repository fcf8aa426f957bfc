// The configuration keys: each names one field of ConfigRecord, the rule by
// which its value text is stored and the comment lines the file has above it.
// The configuration reader finds every entry's key here; the writer writes
// the file from this table.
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
  QuotedText,   // as Text, but every '"' deleted first (the file quotes these)
  RcMap,        // Text of the RC channel map, also rebuilds HudRecord's table
  JsAxisMap,    // Text of the joystick axis map, likewise
  JsButtonMap,  // Text of the joystick button map, likewise
};

struct ConfigKey {
  const char* name;
  ConfigRule rule;
  std::size_t offset;  // into ConfigRecord
  std::size_t size;    // bytes the rule may use, terminator included for texts
  // The lines the file has above the key's own line, each with its line
  // end (CR LF, but for one line that has always had LF alone).
  const char* comment;
};

#define QBX_CONFIG_KEY(name, rule, field, comment)                                              \
  ConfigKey {                                                                                   \
    name, ConfigRule::rule, offsetof(ConfigRecord, field), sizeof(ConfigRecord::field), comment \
  }

// In the order of the file, which the writer follows. The reader takes the
// one key of an entry's name, so the order means nothing to it.
inline constexpr auto kConfigKeys = std::to_array<ConfigKey>({
    QBX_CONFIG_KEY("hdmi_enabled", Bool, hdmi_enabled,
                   "# Video out selection\r\n"
                   "# 1 - use HDMI\r\n"
                   "# 0 - use TV-out\r\n"),
    QBX_CONFIG_KEY("udp_enabled", Bool, udp_enabled,
                   "# UDP stream enable\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("rtmp_enabled", Bool, rtmp_enabled,
                   "# RTMP stream enable\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("mpegts_enabled", Bool, mpegts_enabled,
                   "# UDP MPEG-TS stream enable\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("tcp_enabled", Bool, tcp_enabled,
                   "# TCP MPEG-TS stream enable\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("rtsp_enabled", Bool, rtsp_enabled,
                   "# RTSP stream enable\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("record_enabled", Bool, record_enabled, "# Video recording enabled\r\n"),
    QBX_CONFIG_KEY("video_transcode_enabled", Bool, video_transcode_enabled, "# Video transcode enabled\r\n"),
    QBX_CONFIG_KEY("video_bitrate", I32, video_bitrate, "# Transcoded video bitrate (bit/s)\r\n"),
    QBX_CONFIG_KEY("video_width", I32, video_width, "# Transcoded video width\r\n"),
    QBX_CONFIG_KEY("video_height", I32, video_height, "# Transcoded video height\r\n"),
    QBX_CONFIG_KEY("disable_video_stream", Bool, disable_video_stream,
                   "# Disable video stream to Vantorel\r\n"
                   "# 1 - video stream disabled\r\n"
                   "# 0 - video stream enabled (default)\r\n"),
    QBX_CONFIG_KEY("video_hflip", Bool, video_hflip,
                   "# Video horizontal flip\r\n"
                   "# 1 - flipped\r\n"
                   "# 0 - normal\r\n"),
    QBX_CONFIG_KEY("video_vflip", Bool, video_vflip,
                   "# Video vertical flip\r\n"
                   "# 1 - flipped\r\n"
                   "# 0 - normal\r\n"),
    QBX_CONFIG_KEY("audio_enabled", Bool, audio_enabled,
                   "# Audio support (needed external USB sound-card)\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("audio_bitrate", I32, audio_bitrate,
                   "# Audio bitrate (bit/s)\r\n"
                   "# 8000 - 256000 \n"),
    QBX_CONFIG_KEY("audio_volume", I32, audio_volume,
                   "# Audio volume (%)\r\n"
                   "# 0 - 100\r\n"),
    QBX_CONFIG_KEY("audio_autogain", Bool, audio_autogain,
                   "# Use auto gain for audio capture\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("rc_input_enabled", Bool, rc_input_enabled,
                   "# Use RC control\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("rc_input_mode", Text, rc_input_mode,
                   "# RC1 mode\r\n"
                   "# pwm - PWM mode\r\n"
                   "# ppm - PPM mode\r\n"),
    QBX_CONFIG_KEY("rc2_input_mode", Text, rc2_input_mode,
                   "# RC2 mode\r\n"
                   "# sbus - Sbus mode\r\n"
                   "# ppm - PPM mode\r\n"),
    QBX_CONFIG_KEY("rc_input_map", RcMap, rc_input_map,
                   "# RC channels mapping\r\n"
                   "# pan,tilt,zoom... etc\r\n"),
    QBX_CONFIG_KEY("rc_input_speed_pan", I32, rc_input_speed_pan,
                   "# RC pan speed (%)\r\n"
                   "# 0 - 100\r\n"),
    QBX_CONFIG_KEY("rc_input_speed_tilt", I32, rc_input_speed_tilt,
                   "# RC tilt speed (%)\r\n"
                   "# 0 - 100\r\n"),
    QBX_CONFIG_KEY("rc_input_inverse_pan", I32, rc_input_inverse_pan,
                   "# RC pan inverse\r\n"
                   "# 0 - no\r\n"
                   "# 1 - inverse\r\n"),
    QBX_CONFIG_KEY("rc_input_inverse_tilt", I32, rc_input_inverse_tilt,
                   "# RC tilt inverse\r\n"
                   "# 0 - no\r\n"
                   "# 1 - inverse\r\n"),
    QBX_CONFIG_KEY("rc_input_exp", Bool, rc_input_exp, "# RC exponential pan/tilt\r\n"),
    QBX_CONFIG_KEY("rc_input_abs", Bool, rc_input_abs, "# RC pan/tilt absolute\r\n"),
    QBX_CONFIG_KEY("joystick_enabled", Bool, joystick_enabled,
                   "# Use Joystick control\r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("js_speed_pan", I32, js_speed_pan,
                   "# Joystick pan speed (%)\r\n"
                   "# 0 - 100\r\n"),
    QBX_CONFIG_KEY("js_speed_tilt", I32, js_speed_tilt,
                   "# RC tilt speed (%)\r\n"
                   "# 0 - 100\r\n"),
    QBX_CONFIG_KEY("js_buttons_map", JsButtonMap, js_buttons_map, "# Joystick buttons mapping\r\n"),
    QBX_CONFIG_KEY("js_axis_map", JsAxisMap, js_axis_map,
                   "# Joystick axis mapping\r\n"
                   "# pan,tilt,zoom... etc\r\n"),
    QBX_CONFIG_KEY("rtmp_url", QuotedText, rtmp_url, "# RTMP url for streaming\r\n"),
    QBX_CONFIG_KEY("tcp_port", I32, tcp_port, "# TCP server port for TCP MPEG-TS clients\r\n"),
    QBX_CONFIG_KEY("mpegts_clients", Text, mpegts_clients,
                   "# Clients list for UDP MPEG-TS streaming\r\n"
                   "# for example, 192.168.1.10:5000,192.168.1.11:5000\r\n"),
    QBX_CONFIG_KEY("udp_clients", Text, udp_clients,
                   "# Clients list for raw UDP streaming\r\n"
                   "# for example, 192.168.1.10:3000,192.168.1.11:3000\r\n"),
    QBX_CONFIG_KEY("ap_iface", Text, ap_iface,
                   "# Interface for Wi-Fi access point\r\n"
                   "# disabled if empty\r\n"),
    QBX_CONFIG_KEY("ap_ssid", QuotedText, ap_ssid, "# SSID for Wi-Fi access point\r\n"),
    QBX_CONFIG_KEY("ap_psk", QuotedText, ap_psk, "# Password for Wi-Fi access point\r\n"),
    QBX_CONFIG_KEY("ap_mode", I32, ap_mode,
                   "# Wi-Fi Access Point mode\r\n"
                   "# 2 - 2.4GHz, 5 - 5GHz\r\n"),
    QBX_CONFIG_KEY("ap_country", Text, ap_country,
                   "# Wi-Fi Access Point country code\r\n"
                   "# 00, CN, US\r\n"),
    QBX_CONFIG_KEY("ap_channel", I32, ap_channel,
                   "# Wi-Fi Access Point channel\r\n"
                   "# 1 - 13 for 2.4Ghz and 36 - 42 for 5Ghz\r\n"),
    QBX_CONFIG_KEY("wifi_iface", Text, wifi_iface,
                   "# Interface for Wi-Fi network connection\r\n"
                   "# disabled if empty\r\n"),
    QBX_CONFIG_KEY("wifi_ssid", QuotedText, wifi_ssid, "# SSID for network connection \r\n"),
    QBX_CONFIG_KEY("wifi_psk", QuotedText, wifi_psk, "# Password for network connection \r\n"),
    QBX_CONFIG_KEY("camera_iface", Text, camera_iface,
                   "# Interface for DJI Osmo connection\r\n"
                   "# disabled if empty\r\n"),
    QBX_CONFIG_KEY("camera_ssid", QuotedText, camera_ssid, "# DJI Osmo Wi-Fi SSID \r\n"),
    QBX_CONFIG_KEY("camera_psk", QuotedText, camera_psk, "# DJI Osmo Wi-Fi password \r\n"),
    QBX_CONFIG_KEY("display_enabled", Bool, display_enabled,
                   "# OLED display enable \r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("osd_enabled", Bool, osd_enabled,
                   "# OSD enable \r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("osd_border_width", U8, osd_border_width,
                   "# OSD borders width (pixels)\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("osd_border_height", U8, osd_border_height,
                   "# OSD borders height (pixels)\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("osd_top_offset", U8, osd_top_offset, "# OSD top text offset (pixels)\r\n"),
    QBX_CONFIG_KEY("osd_bottom_offset", U8, osd_bottom_offset, "# OSD bottom text offset (pixels)\r\n"),
    QBX_CONFIG_KEY("hud_enabled", Bool, hud_enabled,
                   "# HUD enable \r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("internal_camera_enabled", Bool, internal_camera_enabled,
                   "# Internal camera enable \r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    QBX_CONFIG_KEY("internal_camera_fullscreen", Bool, internal_camera_fullscreen,
                   "# Internal camera fullscreen \r\n"
                   "# 1 - fullscreen\r\n"
                   "# 0 - windowed\r\n"),
    QBX_CONFIG_KEY("focus_assistant_enabled", Bool, focus_assistant_enabled,
                   "# Focus assistant enable \r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    // The file's server section begins here.
    QBX_CONFIG_KEY("server_enabled", Bool, server_enabled,
                   "##################### \r\n"
                   "# Server connection \r\n"
                   "##################### \r\n"
                   "\r\n"
                   "# Server connection enabled \r\n"
                   "# 1 - enabled\r\n"
                   "# 0 - disabled\r\n"),
    // The field has room for 19 bytes, but it holds a dotted IPv4 address of
    // at most 15 characters and never more is stored there.
    ConfigKey{"server_host", ConfigRule::QuotedText, offsetof(ConfigRecord, server_host), 16,
              "# Server host \r\n"},
    QBX_CONFIG_KEY("server_port", I32, server_port, "# Server port \r\n"),
    QBX_CONFIG_KEY("server_user", QuotedText, server_user, "# Server user name \r\n"),
    QBX_CONFIG_KEY("server_pass", QuotedText, server_pass, "# Server password \r\n"),
    QBX_CONFIG_KEY("server_devid", QuotedText, server_devid, "# Server device id \r\n"),
});

#undef QBX_CONFIG_KEY

static_assert(kConfigKeys.size() == 65);

constexpr bool config_key_names_unique() {
  for (std::size_t i = 0; i < kConfigKeys.size(); ++i) {
    for (std::size_t j = i + 1; j < kConfigKeys.size(); ++j) {
      if (std::string_view(kConfigKeys[i].name) == kConfigKeys[j].name) return false;
    }
  }
  return true;
}
static_assert(config_key_names_unique());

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

// A byte that no text setting holds: the reader drops it, and a viewer's
// text with one is refused.
constexpr bool is_control_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// Stores a value text into the private ConfigRecord by the key's rule; the
// map rules also rebuild their function table in HudRecord. A text loses
// its control characters, and a quoted key's text its quotes, before it is
// cut to the field.
void store_config_value(Records& records, const ConfigKey& key, const char* value);

}  // namespace qbx
