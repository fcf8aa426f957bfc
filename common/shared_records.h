// The two records that every process of the box maps. Their layouts are an
// interface between separately built programs: every offset is fixed and
// checked below. Byte order is little-endian; a text field always holds its
// terminator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

inline constexpr const char* kConfigRecordName = "/config_mem";
inline constexpr const char* kHudRecordName = "/hud_mem";
inline constexpr std::size_t kConfigRecordSize = 4296;
inline constexpr std::size_t kHudRecordSize = 2728;

struct ConfigRecord {
  bool hdmi_enabled;
  bool udp_enabled;
  bool rtmp_enabled;
  bool mpegts_enabled;
  bool tcp_enabled;
  bool rtsp_enabled;
  bool video_transcode_enabled;
  std::uint8_t unused_7;
  std::int32_t video_bitrate;
  std::int32_t video_width;
  std::int32_t video_height;
  bool video_hflip;
  bool video_vflip;
  bool disable_video_stream;
  bool audio_enabled;
  std::int32_t audio_bitrate;
  std::int32_t audio_volume;
  bool audio_autogain;
  bool rc_input_enabled;
  char rc_input_mode[6];
  char rc2_input_mode[6];
  char rc_input_map[512];
  std::uint8_t unused_558[2];
  std::int32_t rc_input_speed_pan;
  std::int32_t rc_input_speed_tilt;
  std::int32_t rc_input_speed_dutch;
  std::int32_t rc_input_inverse_pan;
  std::int32_t rc_input_inverse_tilt;
  bool rc_input_abs;
  bool rc_input_exp;
  bool joystick_enabled;
  char js_axis_map[512];
  char js_buttons_map[512];
  std::uint8_t unused_1607;
  std::int32_t js_speed_pan;
  std::int32_t js_speed_tilt;
  std::int32_t js_speed_dutch;
  bool display_enabled;
  bool osd_enabled;
  bool hud_enabled;
  bool internal_camera_enabled;
  bool internal_camera_fullscreen;
  bool focus_assistant_enabled;
  std::uint8_t osd_border_height;
  std::uint8_t osd_border_width;
  std::uint8_t osd_top_offset;
  std::uint8_t osd_bottom_offset;
  char rtmp_url[256];
  std::uint8_t unused_1886[2];
  std::int32_t tcp_port;
  char mpegts_clients[256];
  char udp_clients[256];
  bool access_point_running;
  char ap_iface[10];
  char ap_ssid[256];
  char ap_psk[256];
  std::uint8_t unused_2927;
  std::int32_t ap_mode;
  std::int32_t ap_channel;
  char ap_country[10];
  char wifi_iface[10];
  char wifi_ssid[256];
  char wifi_psk[256];
  char camera_iface[10];
  char camera_ssid[256];
  char camera_psk[256];
  bool record_enabled;
  std::uint8_t unused_3991;
  std::int32_t heartbeat_ms;
  bool camera_connected;
  bool camera_disabled;
  bool internet_reachable;
  std::uint8_t reserved_3999[150];
  char software_version[20];
  std::uint8_t reserved_one;
  std::uint8_t aux_state_copy;
  char camera_link_ssid[40];
  std::uint8_t unused_4211;
  std::int32_t relay_session_id;
  bool server_enabled;
  char server_host[19];
  std::int32_t server_port;
  char server_user[16];
  char server_pass[20];
  char server_devid[20];
};

struct HudRecord {
  std::uint8_t daemon_started;
  char product_name[14];
  std::uint8_t unused_15[114];
  std::uint8_t camera_status_valid;
  std::uint8_t cam_status_44;
  char camera_link_ssid[40];
  std::uint8_t unused_171[5];
  double camera_link_quality;
  std::int16_t camera_link_frequency;
  std::uint8_t camera_disabled;
  std::uint8_t viewer_count;
  std::uint8_t telemetry_link_up;
  std::uint8_t camera_data_up;
  std::uint8_t video_link_up;
  char telemetry_text[128];
  char video_link_text[128];
  char reserved_text[158];
  char version_text[20];
  bool osd_enabled;
  bool hud_shown;
  bool internal_camera_enabled;
  bool internal_camera_fullscreen;
  bool focus_assistant_enabled;
  std::uint8_t unused_630[10];
  double gimbal_pitch_rad;
  double gimbal_roll_rad;
  double gimbal_yaw_rad;
  double gimbal_pitch_sin;
  double gimbal_pitch_cos;
  double gimbal_roll_sin;
  double gimbal_roll_cos;
  double gimbal_yaw_sin;
  double gimbal_yaw_cos;
  char gimbal_pitch_text[10];
  char gimbal_roll_text[10];
  char gimbal_yaw_text[10];
  std::uint8_t gimbal_updating;
  std::uint8_t unused_743;
  double focus_point_x;
  double focus_point_y;
  std::uint8_t unused_760[127];
  std::uint8_t rc_input_state;
  bool show_rc_channels;
  std::uint8_t unused_889;
  std::int16_t rc_channels[32];
  std::int8_t rc_function_table[32];
  std::int16_t rc_function_present[23];
  std::uint8_t unused_1032[24];
  double rc_function_centred[23];
  std::uint8_t unused_1240[72];
  double rc_function_absolute[23];
  std::uint8_t unused_1496[72];
  std::uint8_t menu_active;
  std::uint8_t menu_navigation;
  char pending_command[512];
  std::uint8_t unused_2082[40];
  std::uint8_t joystick_byte_2;
  std::uint8_t joystick_byte_3;
  std::uint8_t joystick_state;
  std::uint8_t unused_2125;
  std::int16_t js_axes[16];
  std::uint8_t unused_2158[2];
  std::uint32_t js_buttons;
  std::int8_t js_axis_function_table[16];
  std::int8_t js_button_function_table[32];
  std::uint8_t unused_2212[4];
  double js_axis_function_values[7];
  std::uint8_t unused_2272[80];
  std::int8_t js_button_function_states[27];
  std::uint8_t cam_status_11;
  std::uint8_t cam_status_42;
  std::uint8_t cam_status_13;
  std::uint8_t unused_2382[2];
  std::uint32_t cam_status_20;
  std::uint32_t cam_counter;
  std::uint32_t cam_status_24;
  std::uint32_t cam_status_28;
  std::uint16_t cam_status_40;
  std::uint8_t gimbal_mode_zero;
  std::uint8_t camera_work_mode;
  std::uint16_t cam_setting_54;
  std::uint8_t cam_setting_16;
  std::uint8_t video_format_a;
  std::uint8_t video_format_b;
  std::uint8_t cam_setting_34;
  std::uint8_t cam_setting_35;
  std::int8_t ev_compensation_x10;
  std::uint8_t cam_setting_42;
  std::uint8_t unused_2413;
  std::uint16_t cam_setting_38;
  std::uint8_t cam_setting_31;
  std::uint8_t cam_setting_21;
  std::uint8_t cam_setting_66;
  std::uint8_t cam_setting_43;
  std::uint32_t cam_setting_51;
  std::uint32_t shutter_code;
  std::uint8_t unused_2428[4];
  double aperture;
  std::uint8_t cam_setting_23;
  std::uint8_t cam_setting_67;
  std::uint8_t lens_valid;
  std::uint8_t autofocus_active;
  std::uint8_t lens_flag_b;
  std::uint8_t focus_percent;
  std::uint8_t unused_2446[2];
  double lens_factor;
  double camera_focus_x;
  double camera_focus_y;
  std::uint8_t lens_byte_32;
  std::uint8_t focus_mode;
  std::uint8_t cam_setting_100;
  std::uint8_t histogram[64];
  std::uint8_t unused_2539[65];
  std::int32_t histogram_ms;
  std::uint8_t playback_state;
  std::uint8_t unused_2609;
  std::uint16_t playback_values[5];
  std::uint16_t aux_value_25;
  std::uint16_t aux_value_12;
  std::uint8_t aux_state_11;
  std::uint8_t restart_flag;
  std::uint8_t power_flag;
  std::uint8_t shot_mode;
  std::uint8_t shot_submode;
  std::uint8_t unused_2629;
  std::uint16_t shot_param_a;
  std::uint16_t shot_param_b;
  std::uint8_t unused_2634[46];
  bool record_enabled;
  bool onboard_recording;
  char last_media_file[40];
  std::uint8_t unused_2722[6];
};

// Each maps its record, creating it with mode 0600 when it does not exist
// yet, and returns nullptr when it can be neither opened nor created, sized
// and mapped. The mapping lives until the process ends. Sizing keeps every
// byte within the new size.

// A "/hud_mem" shorter than its layout is grown to it; a longer one keeps its
// size, since other programs may be attached to it.
HudRecord* open_hud_record();

// The daemon's opener: it is the only writer of "/config_mem" and sets it to
// exactly its layout's size, whether it was short or long. Readers of the
// record do not resize it.
ConfigRecord* open_config_record();

// A reader's view of "/config_mem", for the box's other processes: nullptr
// until the daemon has made the record and sized it. Fields are read with
// load_relaxed and load_text_relaxed, since the daemon rewrites them live.
const ConfigRecord* attach_config_record();

}  // namespace qbx
