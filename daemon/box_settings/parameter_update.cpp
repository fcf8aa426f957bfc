#include "daemon/box_settings/parameter_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/box_tools.h"
#include "common/named_entry.h"
#include "common/printable_text.h"
#include "common/relaxed.h"
#include "common/text.h"
#include "common/tool_runner.h"
#include "common/unique_fd.h"
#include "daemon/config/config_keys.h"
#include "daemon/config/config_report.h"
#include "daemon/config/control_maps.h"
#include "daemon/config/hdmi_modes.h"

namespace qbx {

namespace {

// The box's Wi-Fi set-up looks for this file to know that the settings
// changed.
constexpr const char* kWlanUpdateFlag = "/run/wlan.update";

// Creates the file or gives it the time of now, as touch does.
void touch(const char* path) {
  const UniqueFd file(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
  if (file) futimens(file.get(), nullptr);
}

}  // namespace

// One "updateparam" command on its way into the records, the file and the
// tools.
class ParameterChange {
 public:
  ParameterChange(ParameterUpdate& update, const JsonCommand& command) : update_(update), command_(command) {}

  const char* text(const char* member = "value") const { return command_.member(member); }
  bool truth(const char* member = "value") const { return truth_of(text(member)); }
  int number(const char* member = "value") const { return decimal_integer(text(member)); }
  bool nonzero(const char* member = "value") const { return number(member) != 0; }

  template <class T, class U>
  void set(T ConfigRecord::*field, U value) {
    store_relaxed(config().*field, value);
  }
  template <class T, class U>
  void set_hud(T HudRecord::*field, U value) {
    store_relaxed(update_.records_.hud_record().*field, value);
  }
  template <std::size_t N>
  void set_text(char (ConfigRecord::*field)[N], const char* member, std::size_t max_length = N - 1) {
    store_text_relaxed(config().*field, text(member), max_length);
  }
  // "0" no interface, "1" wifi0, "2" wlan0; any other code leaves it.
  template <std::size_t N>
  void set_interface(char (ConfigRecord::*field)[N], const char* member) {
    const std::string_view code = text(member);
    if (code == "0") store_text_relaxed(config().*field, "");
    if (code == "1") store_text_relaxed(config().*field, "wifi0");
    if (code == "2") store_text_relaxed(config().*field, "wlan0");
  }

  void parse_rc_map(const char* map) { qbx::parse_rc_map(update_.records_.hud_record(), map); }
  void parse_js_axis_map(const char* map) { qbx::parse_js_axis_map(update_.records_.hud_record(), map); }
  void parse_js_button_map(const char* map) { qbx::parse_js_button_map(update_.records_.hud_record(), map); }
  void parse_udp_clients() { update_.udp_clients_.parse_udp_clients(text_of(config().udp_clients)); }

  void write() { update_.config_writer_.write_config(); }
  void run(std::initializer_list<const char*> argv) { run_box_tool(argv); }
  void start(std::initializer_list<const char*> argv) { start_tool(argv); }
  void wait(std::chrono::milliseconds duration) { update_.pause_.wait(duration); }
  void flag_wlan_update() { touch(kWlanUpdateFlag); }
  // The RC reader reads its settings when it starts; the box starts it
  // again, and its state counts as unknown until then.
  void restart_rc_reader() {
    run({"killall", "-q", "servoreader"});
    set_hud(&HudRecord::rc_input_state, 0);
  }

  LogLimiter& log_limiter() { return update_.log_limiter_; }

 private:
  ConfigRecord& config() { return update_.records_.config_record(); }

  ParameterUpdate& update_;
  const JsonCommand& command_;
};

namespace {

using Change = ParameterChange;

// A command member whose text goes into a key of the file.
struct TextInput {
  const char* member;
  const char* key;
};

struct ParameterRow {
  std::string_view name;
  void (*apply)(Change&);
  std::span<const TextInput> texts = {};
};

void set_hdmi_mode(Change& c) {
  int group = 0;
  int code = 0;
  lookup_hdmi_mode(c.text(), group, code);
  if (code < 1) {
    log_line(c.log_limiter(), "set default HDMI mode\n");
    c.run({"tvservice", "-p"});
    if (c.truth("value2")) c.run({"./scripts/out-timing"});
  } else {
    const char* group_name = group == 0 ? "CEA" : "DMT";
    log_line(c.log_limiter(), "set HDMI mode to %s %d\n", group_name, code);
    const std::string mode = std::string(group_name) + " " + std::to_string(code);
    c.run({"tvservice", "-e", mode.c_str()});
    const std::string code_text = std::to_string(code);
    if (c.truth("value2")) c.run({"./scripts/out-timing", group == 0 ? "1" : "2", code_text.c_str()});
  }
  c.wait(std::chrono::seconds(1));
  c.run({"killall", "-q", "gaugeview"});
  c.run({"killall", "-q", "panelview"});
}

void set_video_resolution(Change& c) {
  const std::string_view size = c.text();
  const int width = size == "320x240" ? 320 : size == "640x480" ? 640 : 1280;
  const int height = size == "320x240" ? 240 : size == "640x480" ? 480 : 720;
  c.set(&ConfigRecord::video_width, width);
  c.set(&ConfigRecord::video_height, height);
  log_line(c.log_limiter(), "set video resolution %dx%d\n", width, height);
  c.write();
  c.run({"killall", "-q", "livecastd", "gst-launch-1.0"});
}

void set_audio_volume(Change& c) {
  const int volume = c.number();
  c.set(&ConfigRecord::audio_volume, volume);
  c.write();
  c.run({"./scripts/sound-level", std::to_string(volume).c_str()});
}

// The settings are logged, the passwords never.
void log_wifi_settings(Change& c) {
  out_line(c.log_limiter(),
           "\ncamera connection: interface %s, SSID %s\nnetwork connection: interface %s, SSID %s\n"
           "access point: interface %s, SSID %s, band %s, channel %s, country %s\n\n",
           printable(c.text()).c_str(), printable(c.text("value2")).c_str(),
           printable(c.text("value4")).c_str(), printable(c.text("value5")).c_str(),
           printable(c.text("value7")).c_str(), printable(c.text("value8")).c_str(),
           printable(c.text("value10")).c_str(), printable(c.text("value11")).c_str(),
           printable(c.text("value12")).c_str());
}

void set_wifi(Change& c) {
  log_wifi_settings(c);
  c.set_text(&ConfigRecord::camera_ssid, "value2");
  c.set_text(&ConfigRecord::camera_psk, "value3");
  c.set_interface(&ConfigRecord::camera_iface, "value");
  c.set_text(&ConfigRecord::wifi_ssid, "value5");
  c.set_text(&ConfigRecord::wifi_psk, "value6");
  c.set_interface(&ConfigRecord::wifi_iface, "value4");
  c.set_text(&ConfigRecord::ap_ssid, "value8");
  c.set_text(&ConfigRecord::ap_psk, "value9");
  c.set_interface(&ConfigRecord::ap_iface, "value7");
  const std::string_view band = c.text("value10");
  if (band == "2.4") c.set(&ConfigRecord::ap_mode, 2);
  if (band == "5") c.set(&ConfigRecord::ap_mode, 5);
  c.set(&ConfigRecord::ap_channel, c.number("value11"));
  c.set_text(&ConfigRecord::ap_country, "value12");
  c.write();
  c.flag_wlan_update();
  c.run({"killall", "-q", "packetpump"});
  c.run({"killall", "-q", "framepump"});
}

void set_server_connection(Change& c) {
  c.set_text(&ConfigRecord::server_host, "value", 15);
  c.set(&ConfigRecord::server_port, c.number("value2"));
  c.set_text(&ConfigRecord::server_user, "value3");
  c.set_text(&ConfigRecord::server_pass, "value4");
  c.set_text(&ConfigRecord::server_devid, "value5");
  c.set(&ConfigRecord::server_enabled, c.truth("value6"));
  c.write();
  // The relay client authenticates again on its next pass.
  c.set(&ConfigRecord::relay_session_id, 0);
}

constexpr TextInput kJsMaps[] = {{"value", "js_axis_map"}, {"value2", "js_buttons_map"}};
constexpr TextInput kRcModes[] = {{"value", "rc_input_mode"}, {"value2", "rc2_input_mode"}};
constexpr TextInput kRcMap[] = {{"value", "rc_input_map"}};
constexpr TextInput kRtmpUrl[] = {{"value", "rtmp_url"}};
constexpr TextInput kMpegtsClients[] = {{"value", "mpegts_clients"}};
constexpr TextInput kUdpClients[] = {{"value", "udp_clients"}};
constexpr TextInput kWifi[] = {
    {"value2", "camera_ssid"}, {"value3", "camera_psk"}, {"value5", "wifi_ssid"},   {"value6", "wifi_psk"},
    {"value8", "ap_ssid"},     {"value9", "ap_psk"},     {"value12", "ap_country"},
};
constexpr TextInput kServerConnection[] = {
    {"value", "server_host"},
    {"value3", "server_user"},
    {"value4", "server_pass"},
    {"value5", "server_devid"},
};

// Names are compared as they are written.
constexpr ParameterRow kRows[] = {
    {"js_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::joystick_enabled, c.truth());
       c.write();
       c.run({"killall", "-q", "padreader"});
     }},
    {"jsin_map",
     [](Change& c) {
       c.parse_js_button_map(c.text("value2"));
       c.set_text(&ConfigRecord::js_buttons_map, "value2");
       c.parse_js_axis_map(c.text());
       c.set_text(&ConfigRecord::js_axis_map, "value");
       c.write();
     },
     kJsMaps},
    {"js_speed",
     [](Change& c) {
       c.set(&ConfigRecord::js_speed_pan, c.number());
       c.set(&ConfigRecord::js_speed_tilt, c.number("value2"));
       c.set(&ConfigRecord::js_speed_dutch, c.number("value3"));
       c.write();
     }},
    {"js_pan",
     [](Change& c) {
       c.set(&ConfigRecord::js_speed_pan, c.number());
       c.write();
     }},
    {"js_tilt",
     [](Change& c) {
       c.set(&ConfigRecord::js_speed_tilt, c.number());
       c.write();
     }},
    {"js_dutch",
     [](Change& c) {
       c.set(&ConfigRecord::js_speed_dutch, c.number());
       c.write();
     }},
    {"rcin_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_enabled, c.truth());
       c.write();
       c.restart_rc_reader();
     }},
    {"rcin_mode",
     [](Change& c) {
       out_line(c.log_limiter(), "Set RC1 mode %s, RC2 mode %s\n", printable(c.text()).c_str(),
                printable(c.text("value2")).c_str());
       c.set_text(&ConfigRecord::rc_input_mode, "value");
       c.set_text(&ConfigRecord::rc2_input_mode, "value2");
       c.write();
       c.restart_rc_reader();
     },
     kRcModes},
    {"rcin_map",
     [](Change& c) {
       c.parse_rc_map(c.text());
       c.set_text(&ConfigRecord::rc_input_map, "value");
       c.write();
       c.restart_rc_reader();
     },
     kRcMap},
    {"rcin_speed",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_speed_pan, c.number());
       c.set(&ConfigRecord::rc_input_speed_tilt, c.number("value2"));
       c.set(&ConfigRecord::rc_input_speed_dutch, c.number("value3"));
       c.write();
     }},
    {"rcin_pan",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_speed_pan, c.number());
       c.write();
     }},
    {"rcin_tilt",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_speed_tilt, c.number());
       c.write();
     }},
    {"rcin_dutch",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_speed_dutch, c.number());
       c.write();
     }},
    {"rcin_pan_inv",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_inverse_pan, c.number());
       c.write();
     }},
    {"rcin_tilt_inv",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_inverse_tilt, c.number());
       c.write();
     }},
    {"rcin_exp",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_exp, c.truth());
       c.write();
       c.restart_rc_reader();
     }},
    {"rcin_abs",
     [](Change& c) {
       c.set(&ConfigRecord::rc_input_abs, c.truth());
       c.write();
     }},
    {"display_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::display_enabled, c.truth());
       c.write();
       c.run({"killall", "-q", "pickerui"});
     }},
    {"udp_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::udp_enabled, c.truth());
       c.write();
     }},
    {"tcp_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::tcp_enabled, c.truth());
       c.write();
     }},
    {"mpegts_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::mpegts_enabled, c.truth());
       c.write();
     }},
    {"rtsp_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::rtsp_enabled, c.truth());
       c.write();
       c.run({"killall", "-q", "livecastd"});
     }},
    {"rtmp_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::rtmp_enabled, c.truth());
       c.write();
       c.run({"killall", "-q", "gst-launch-1.0", "livecastd"});
     }},
    {"hud_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::hud_enabled, c.truth());
       c.set_hud(&HudRecord::hud_shown, c.truth());
       c.write();
     }},
    {"internal_camera_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::internal_camera_enabled, c.truth());
       c.set_hud(&HudRecord::internal_camera_enabled, c.truth());
       c.write();
       c.run({"killall", "-q", "raspivid"});
     }},
    {"internal_camera_fullscreen",
     [](Change& c) {
       c.set(&ConfigRecord::internal_camera_fullscreen, c.truth());
       c.set_hud(&HudRecord::internal_camera_fullscreen, c.truth());
       c.write();
       c.run({"killall", "-q", "raspivid"});
     }},
    {"fa_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::focus_assistant_enabled, c.truth());
       c.set_hud(&HudRecord::focus_assistant_enabled, c.truth());
       c.write();
     }},
    {"osd_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::osd_enabled, c.truth());
       c.set_hud(&HudRecord::osd_enabled, c.truth());
       c.write();
     }},
    {"hdmi_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::hdmi_enabled, c.truth());
       c.write();
       c.run({"./scripts/out-select", c.truth() ? "1" : "0"});
     }},
    {"hdmimode", set_hdmi_mode},
    {"osd_borders",
     [](Change& c) {
       c.set(&ConfigRecord::osd_border_width, c.number());
       c.set(&ConfigRecord::osd_border_height, c.number("value2"));
       c.write();
       c.run({"killall", "-q", "panelview", "gaugeview"});
     }},
    {"osd_offset",
     [](Change& c) {
       c.set(&ConfigRecord::osd_top_offset, c.number());
       c.set(&ConfigRecord::osd_bottom_offset, c.number("value2"));
       c.write();
       c.run({"killall", "-q", "gaugeview"});
     }},
    {"osd_top_offset",
     [](Change& c) {
       c.set(&ConfigRecord::osd_top_offset, c.number());
       c.write();
       c.run({"killall", "-q", "gaugeview"});
     }},
    {"osd_bottom_offset",
     [](Change& c) {
       c.set(&ConfigRecord::osd_bottom_offset, c.number());
       c.write();
       c.run({"killall", "-q", "gaugeview"});
     }},
    {"rec_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::record_enabled, c.nonzero());
       c.set_hud(&HudRecord::record_enabled, c.nonzero());
       c.write();
       c.run({"killall", "-q", "-INT", "clipwriter"});
     }},
    {"video_bitrate",
     [](Change& c) {
       c.set(&ConfigRecord::video_bitrate, c.number());
       c.write();
       c.run({"killall", "-q", "livecastd", "gst-launch-1.0"});
     }},
    {"video_transcode_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::video_transcode_enabled, c.nonzero());
       c.write();
       c.run({"killall", "-q", "livecastd", "gst-launch-1.0"});
     }},
    {"disable_video_stream",
     [](Change& c) {
       c.set(&ConfigRecord::disable_video_stream, c.nonzero());
       c.write();
     }},
    {"video_hflip",
     [](Change& c) {
       c.set(&ConfigRecord::video_hflip, c.nonzero());
       c.write();
       c.run({"killall", "-q", "panelview"});
     }},
    {"video_vflip",
     [](Change& c) {
       c.set(&ConfigRecord::video_vflip, c.nonzero());
       c.write();
       c.run({"killall", "-q", "panelview"});
     }},
    {"video_resolution", set_video_resolution},
    {"audio_bitrate",
     [](Change& c) {
       c.set(&ConfigRecord::audio_bitrate, c.number());
       c.write();
       c.start({"./scripts/sound-route", "restart"});
     }},
    {"audio_volume", set_audio_volume},
    {"audio_enabled",
     [](Change& c) {
       c.set(&ConfigRecord::audio_enabled, c.truth());
       c.write();
       c.run({"./scripts/sound-route", c.truth() ? "1" : "0"});
     }},
    {"audio_autogain",
     [](Change& c) {
       c.set(&ConfigRecord::audio_autogain, c.truth());
       c.write();
       c.run({"./scripts/sound-agc", c.truth() ? "1" : "0"});
     }},
    {"rtmp_url",
     [](Change& c) {
       c.set_text(&ConfigRecord::rtmp_url, "value");
       c.write();
       c.run({"killall", "-q", "gst-launch-1.0", "livecastd"});
     },
     kRtmpUrl},
    {"tcp_port",
     [](Change& c) {
       c.set(&ConfigRecord::tcp_port, c.number());
       c.write();
       c.run({"killall", "-q", "gst-launch-1.0", "livecastd"});
     }},
    {"mpegts_clients",
     [](Change& c) {
       c.set_text(&ConfigRecord::mpegts_clients, "value");
       c.write();
       c.run({"killall", "-q", "gst-launch-1.0", "livecastd"});
     },
     kMpegtsClients},
    {"udp_clients",
     [](Change& c) {
       c.set_text(&ConfigRecord::udp_clients, "value");
       c.parse_udp_clients();
       c.write();
     },
     kUdpClients},
    {"wifi", set_wifi, kWifi},
    {"server_connection", set_server_connection, kServerConnection},
};

// Why a command's text is refused; the texts themselves, which may be
// passwords, stay out of the log.
enum class TextRefusal : std::uint8_t { None, ControlCharacter, FileCannotHold, ReportCannotHold };

const char* reason(TextRefusal refusal) {
  switch (refusal) {
    case TextRefusal::ControlCharacter: return "a text with a control character";
    case TextRefusal::FileCannotHold: return "a text the configuration file cannot hold";
    case TextRefusal::ReportCannotHold: return "a text too long for the configuration report";
    case TextRefusal::None: break;
  }
  return "";
}

TextRefusal text_refusal(const ConfigKey& key, std::string_view value) {
  const std::string_view stored = value.substr(0, std::min(value.size(), key.size - 1));
  if (std::ranges::any_of(stored, is_control_character)) return TextRefusal::ControlCharacter;
  if (!value_reads_back(key, value)) return TextRefusal::FileCannotHold;
  if (!fits_report_room(key, value)) return TextRefusal::ReportCannotHold;
  return TextRefusal::None;
}

TextRefusal texts_refusal(const ParameterRow& row, const JsonCommand& command) {
  for (const TextInput& input : row.texts) {
    const ConfigKey* key = find_config_key(input.key);
    if (key == nullptr) return TextRefusal::FileCannotHold;
    const TextRefusal refusal = text_refusal(*key, command.member(input.member));
    if (refusal != TextRefusal::None) return refusal;
  }
  return TextRefusal::None;
}

}  // namespace

void ParameterUpdate::update_parameter(const JsonCommand& command) {
  const char* name = command.member("name");
  out_line(log_limiter_, "Need to update param %s to %s, %s\n", printable(name).c_str(),
           printable(command.member("value")).c_str(), printable(command.member("value2")).c_str());
  const ParameterRow* row = find_named(kRows, name);
  if (row == nullptr) return;
  if (const TextRefusal refusal = texts_refusal(*row, command); refusal != TextRefusal::None) {
    log_line(log_limiter_, "parameter %s left as it was: %s\n", printable(name).c_str(), reason(refusal));
    return;
  }
  const std::lock_guard lock(change_mutex_);
  ParameterChange change(*this, command);
  row->apply(change);
}

}  // namespace qbx
