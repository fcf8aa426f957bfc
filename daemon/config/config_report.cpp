#include "daemon/config/config_report.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/text.h"
#include "common/viewer_frame.h"
#include "daemon/config/config_reader.h"
#include "daemon/config/interface_list.h"
#include "daemon/config/utf8_text.h"

namespace qbx {

namespace {

// Every text byte of the record becomes at most 6 bytes ("\u0001"), and no
// member's name, quotes and number take 40; cJSON asks for 5 bytes to spare.
constexpr std::size_t kMembers = 67;
static_assert(6 * sizeof(ConfigRecord) + kMembers * 40 + kInterfaceListCapacity + 5 <
              ConfigReport::kCapacity);

// The last member, which takes the place of the settings' closing brace.
constexpr std::string_view kInterfacesMember = R"(,"ifaces":[]})";

using JsonDocument = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

void add_number(cJSON* report, const char* name, std::int32_t value) {
  cJSON_AddNumberToObject(report, name, value);
}

// The room of the field's key; the version, which no key sets, has its
// field's width.
template <std::size_t N>
std::size_t room_of(const ConfigRecord& c, const char (&field)[N]) {
  const auto offset = static_cast<std::size_t>(field - reinterpret_cast<const char*>(&c));
  for (const ConfigKey& key : config_keys()) {
    if (key.offset == offset) return report_room(key);
  }
  return N - 1;
}

template <std::size_t N>
void add_text(cJSON* report, const char* name, const ConfigRecord& c, const char (&field)[N]) {
  const std::string text = well_formed_utf8(text_of(field));
  cJSON_AddStringToObject(report, name, std::string(json_body_within(text, room_of(c, field))).c_str());
}

// The numbering that the "wifi" parameter takes back.
template <std::size_t N>
void add_interface_number(cJSON* report, const char* name, const char (&field)[N]) {
  const std::string_view iface = text_of(field);
  cJSON_AddStringToObject(report, name, iface == "wlan0" ? "2" : iface == "wifi0" ? "1" : "0");
}

void add_outputs(cJSON* report, const ConfigRecord& c) {
  add_number(report, "udp_en", c.udp_enabled);
  add_number(report, "tcp_en", c.tcp_enabled);
  add_number(report, "rtmp_en", c.rtmp_enabled);
  add_number(report, "rtsp_en", c.rtsp_enabled);
  add_number(report, "mpegts_en", c.mpegts_enabled);
  add_text(report, "rtmp_url", c, c.rtmp_url);
  add_number(report, "tcp_port", c.tcp_port);
  add_text(report, "mpegts_clients", c, c.mpegts_clients);
  add_text(report, "udp_clients", c, c.udp_clients);
  add_number(report, "rec_en", c.record_enabled);
}

void add_video_and_audio(cJSON* report, const ConfigRecord& c) {
  add_number(report, "vbitrate", c.video_bitrate);
  add_number(report, "vw", c.video_width);
  add_number(report, "vh", c.video_height);
  add_number(report, "vte", c.video_transcode_enabled);
  add_number(report, "v_dis", c.disable_video_stream);
  add_number(report, "v_hf", c.video_hflip);
  add_number(report, "v_vf", c.video_vflip);
  add_number(report, "audio_en", c.audio_enabled);
  add_number(report, "abitrate", c.audio_bitrate);
  add_number(report, "avol", c.audio_volume);
  add_number(report, "again", c.audio_autogain);
}

void add_rc_input(cJSON* report, const ConfigRecord& c) {
  add_number(report, "rcin_en", c.rc_input_enabled);
  add_text(report, "rcin_mode", c, c.rc_input_mode);
  add_text(report, "rcin2_mode", c, c.rc2_input_mode);
  add_text(report, "rcin_map", c, c.rc_input_map);
  add_number(report, "rcin_pan", c.rc_input_speed_pan);
  add_number(report, "rcin_tilt", c.rc_input_speed_tilt);
  add_number(report, "rcin_paninv", c.rc_input_inverse_pan);
  add_number(report, "rcin_tiltinv", c.rc_input_inverse_tilt);
  add_number(report, "rcin_exp", c.rc_input_exp);
  add_number(report, "rcin_abs", c.rc_input_abs);
}

void add_joystick(cJSON* report, const ConfigRecord& c) {
  add_number(report, "js_en", c.joystick_enabled);
  add_text(report, "js_amap", c, c.js_axis_map);
  add_text(report, "js_bmap", c, c.js_buttons_map);
  add_number(report, "js_pan", c.js_speed_pan);
  add_number(report, "js_tilt", c.js_speed_tilt);
}

void add_display(cJSON* report, const ConfigRecord& c) {
  add_number(report, "hdmistate", c.hdmi_enabled);
  add_number(report, "osdbrdw", c.osd_border_width);
  add_number(report, "osdbrdh", c.osd_border_height);
  add_number(report, "osdtof", c.osd_top_offset);
  add_number(report, "osdbof", c.osd_bottom_offset);
  add_number(report, "disp_en", c.display_enabled);
  add_number(report, "osd_en", c.osd_enabled);
  add_number(report, "hud_en", c.hud_enabled);
  add_number(report, "ic_en", c.internal_camera_enabled);
  add_number(report, "ic_fs", c.internal_camera_fullscreen);
}

void add_wifi(cJSON* report, const ConfigRecord& c) {
  add_number(report, "apstate", c.access_point_running);
  add_interface_number(report, "ap_iface", c.ap_iface);
  add_text(report, "ap_ssid", c, c.ap_ssid);
  add_text(report, "ap_psk", c, c.ap_psk);
  add_number(report, "ap_mode", c.ap_mode);
  add_number(report, "ap_channel", c.ap_channel);
  add_text(report, "ap_country", c, c.ap_country);
  add_interface_number(report, "lan_iface", c.wifi_iface);
  add_text(report, "lan_ssid", c, c.wifi_ssid);
  add_text(report, "lan_psk", c, c.wifi_psk);
  add_interface_number(report, "cam_iface", c.camera_iface);
  add_text(report, "cam_ssid", c, c.camera_ssid);
  add_text(report, "cam_psk", c, c.camera_psk);
}

void add_version_and_server(cJSON* report, const ConfigRecord& c) {
  add_text(report, "version", c, c.software_version);
  add_number(report, "s1", c.server_enabled);
  add_text(report, "s2", c, c.server_host);
  add_number(report, "s3", c.server_port);
  add_text(report, "s4", c, c.server_user);
  add_text(report, "s5", c, c.server_pass);
  add_text(report, "s6", c, c.server_devid);
}

// The interfaces get what the settings, printed at `settings_size`, leave of
// the frame.
void add_interfaces(cJSON* report, std::size_t settings_size) {
  const std::size_t used = settings_size - 1 + kInterfacesMember.size();
  const std::size_t room = used < kMaxFramePayload ? kMaxFramePayload - used : 0;
  const std::string array = "[" + list_interfaces(std::min(room + 1, kInterfaceListCapacity)) + "]";
  cJSON_AddRawToObject(report, "ifaces", array.c_str());
}

}  // namespace

std::size_t report_room(const ConfigKey& key) {
  return longest_value(key);
}

bool fits_report_room(const ConfigKey& key, std::string_view value) {
  const std::string_view stored = value.substr(0, std::min(value.size(), key.size - 1));
  return json_body_size(well_formed_utf8(stored)) <= report_room(key);
}

std::string_view ConfigReport::build_config_report() {
  const ConfigRecord config = records_.config_copy();
  JsonDocument report(cJSON_CreateObject(), cJSON_Delete);
  if (!report) return {};
  add_outputs(report.get(), config);
  add_video_and_audio(report.get(), config);
  add_rc_input(report.get(), config);
  add_joystick(report.get(), config);
  add_display(report.get(), config);
  add_wifi(report.get(), config);
  add_version_and_server(report.get(), config);
  const std::size_t settings_size = print(report.get());
  if (settings_size == 0) return {};
  add_interfaces(report.get(), settings_size);
  return std::string_view(text_.data(), print(report.get()));
}

std::size_t ConfigReport::print(cJSON* report) {
  text_.fill('\0');
  if (!cJSON_PrintPreallocated(report, text_.data(), static_cast<int>(text_.size()), false)) return 0;
  return std::strlen(text_.data());
}

}  // namespace qbx
