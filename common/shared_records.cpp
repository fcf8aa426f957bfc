#include "common/shared_records.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

#include "common/unique_fd.h"

namespace qbx {

static_assert(std::is_standard_layout_v<ConfigRecord>);
static_assert(std::is_standard_layout_v<HudRecord>);
static_assert(sizeof(ConfigRecord) == kConfigRecordSize);
static_assert(sizeof(HudRecord) == kHudRecordSize);

#define QBX_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)

QBX_AT(ConfigRecord, hdmi_enabled, 0);
QBX_AT(ConfigRecord, udp_enabled, 1);
QBX_AT(ConfigRecord, rtmp_enabled, 2);
QBX_AT(ConfigRecord, mpegts_enabled, 3);
QBX_AT(ConfigRecord, tcp_enabled, 4);
QBX_AT(ConfigRecord, rtsp_enabled, 5);
QBX_AT(ConfigRecord, video_transcode_enabled, 6);
QBX_AT(ConfigRecord, video_bitrate, 8);
QBX_AT(ConfigRecord, video_width, 12);
QBX_AT(ConfigRecord, video_height, 16);
QBX_AT(ConfigRecord, video_hflip, 20);
QBX_AT(ConfigRecord, video_vflip, 21);
QBX_AT(ConfigRecord, disable_video_stream, 22);
QBX_AT(ConfigRecord, audio_enabled, 23);
QBX_AT(ConfigRecord, audio_bitrate, 24);
QBX_AT(ConfigRecord, audio_volume, 28);
QBX_AT(ConfigRecord, audio_autogain, 32);
QBX_AT(ConfigRecord, rc_input_enabled, 33);
QBX_AT(ConfigRecord, rc_input_mode, 34);
QBX_AT(ConfigRecord, rc2_input_mode, 40);
QBX_AT(ConfigRecord, rc_input_map, 46);
QBX_AT(ConfigRecord, rc_input_speed_pan, 560);
QBX_AT(ConfigRecord, rc_input_speed_tilt, 564);
QBX_AT(ConfigRecord, rc_input_speed_dutch, 568);
QBX_AT(ConfigRecord, rc_input_inverse_pan, 572);
QBX_AT(ConfigRecord, rc_input_inverse_tilt, 576);
QBX_AT(ConfigRecord, rc_input_abs, 580);
QBX_AT(ConfigRecord, rc_input_exp, 581);
QBX_AT(ConfigRecord, joystick_enabled, 582);
QBX_AT(ConfigRecord, js_axis_map, 583);
QBX_AT(ConfigRecord, js_buttons_map, 1095);
QBX_AT(ConfigRecord, js_speed_pan, 1608);
QBX_AT(ConfigRecord, js_speed_tilt, 1612);
QBX_AT(ConfigRecord, js_speed_dutch, 1616);
QBX_AT(ConfigRecord, display_enabled, 1620);
QBX_AT(ConfigRecord, osd_enabled, 1621);
QBX_AT(ConfigRecord, hud_enabled, 1622);
QBX_AT(ConfigRecord, internal_camera_enabled, 1623);
QBX_AT(ConfigRecord, internal_camera_fullscreen, 1624);
QBX_AT(ConfigRecord, focus_assistant_enabled, 1625);
QBX_AT(ConfigRecord, osd_border_height, 1626);
QBX_AT(ConfigRecord, osd_border_width, 1627);
QBX_AT(ConfigRecord, osd_top_offset, 1628);
QBX_AT(ConfigRecord, osd_bottom_offset, 1629);
QBX_AT(ConfigRecord, rtmp_url, 1630);
QBX_AT(ConfigRecord, tcp_port, 1888);
QBX_AT(ConfigRecord, mpegts_clients, 1892);
QBX_AT(ConfigRecord, udp_clients, 2148);
QBX_AT(ConfigRecord, access_point_running, 2404);
QBX_AT(ConfigRecord, ap_iface, 2405);
QBX_AT(ConfigRecord, ap_ssid, 2415);
QBX_AT(ConfigRecord, ap_psk, 2671);
QBX_AT(ConfigRecord, ap_mode, 2928);
QBX_AT(ConfigRecord, ap_channel, 2932);
QBX_AT(ConfigRecord, ap_country, 2936);
QBX_AT(ConfigRecord, wifi_iface, 2946);
QBX_AT(ConfigRecord, wifi_ssid, 2956);
QBX_AT(ConfigRecord, wifi_psk, 3212);
QBX_AT(ConfigRecord, camera_iface, 3468);
QBX_AT(ConfigRecord, camera_ssid, 3478);
QBX_AT(ConfigRecord, camera_psk, 3734);
QBX_AT(ConfigRecord, record_enabled, 3990);
QBX_AT(ConfigRecord, heartbeat_ms, 3992);
QBX_AT(ConfigRecord, camera_connected, 3996);
QBX_AT(ConfigRecord, camera_disabled, 3997);
QBX_AT(ConfigRecord, internet_reachable, 3998);
QBX_AT(ConfigRecord, reserved_3999, 3999);
QBX_AT(ConfigRecord, software_version, 4149);
QBX_AT(ConfigRecord, reserved_one, 4169);
QBX_AT(ConfigRecord, aux_state_copy, 4170);
QBX_AT(ConfigRecord, camera_link_ssid, 4171);
QBX_AT(ConfigRecord, relay_session_id, 4212);
QBX_AT(ConfigRecord, server_enabled, 4216);
QBX_AT(ConfigRecord, server_host, 4217);
QBX_AT(ConfigRecord, server_port, 4236);
QBX_AT(ConfigRecord, server_user, 4240);
QBX_AT(ConfigRecord, server_pass, 4256);
QBX_AT(ConfigRecord, server_devid, 4276);

QBX_AT(HudRecord, daemon_started, 0);
QBX_AT(HudRecord, product_name, 1);
QBX_AT(HudRecord, camera_status_valid, 129);
QBX_AT(HudRecord, cam_status_44, 130);
QBX_AT(HudRecord, camera_link_ssid, 131);
QBX_AT(HudRecord, camera_link_quality, 176);
QBX_AT(HudRecord, camera_link_frequency, 184);
QBX_AT(HudRecord, camera_disabled, 186);
QBX_AT(HudRecord, viewer_count, 187);
QBX_AT(HudRecord, telemetry_link_up, 188);
QBX_AT(HudRecord, camera_data_up, 189);
QBX_AT(HudRecord, video_link_up, 190);
QBX_AT(HudRecord, telemetry_text, 191);
QBX_AT(HudRecord, video_link_text, 319);
QBX_AT(HudRecord, reserved_text, 447);
QBX_AT(HudRecord, version_text, 605);
QBX_AT(HudRecord, osd_enabled, 625);
QBX_AT(HudRecord, hud_shown, 626);
QBX_AT(HudRecord, internal_camera_enabled, 627);
QBX_AT(HudRecord, internal_camera_fullscreen, 628);
QBX_AT(HudRecord, focus_assistant_enabled, 629);
QBX_AT(HudRecord, gimbal_pitch_rad, 640);
QBX_AT(HudRecord, gimbal_roll_rad, 648);
QBX_AT(HudRecord, gimbal_yaw_rad, 656);
QBX_AT(HudRecord, gimbal_pitch_sin, 664);
QBX_AT(HudRecord, gimbal_pitch_cos, 672);
QBX_AT(HudRecord, gimbal_roll_sin, 680);
QBX_AT(HudRecord, gimbal_roll_cos, 688);
QBX_AT(HudRecord, gimbal_yaw_sin, 696);
QBX_AT(HudRecord, gimbal_yaw_cos, 704);
QBX_AT(HudRecord, gimbal_pitch_text, 712);
QBX_AT(HudRecord, gimbal_roll_text, 722);
QBX_AT(HudRecord, gimbal_yaw_text, 732);
QBX_AT(HudRecord, gimbal_updating, 742);
QBX_AT(HudRecord, focus_point_x, 744);
QBX_AT(HudRecord, focus_point_y, 752);
QBX_AT(HudRecord, rc_input_state, 887);
QBX_AT(HudRecord, show_rc_channels, 888);
QBX_AT(HudRecord, rc_channels, 890);
QBX_AT(HudRecord, rc_function_table, 954);
QBX_AT(HudRecord, rc_function_present, 986);
QBX_AT(HudRecord, rc_function_centred, 1056);
QBX_AT(HudRecord, rc_function_absolute, 1312);
QBX_AT(HudRecord, menu_active, 1568);
QBX_AT(HudRecord, menu_navigation, 1569);
QBX_AT(HudRecord, pending_command, 1570);
QBX_AT(HudRecord, joystick_byte_2, 2122);
QBX_AT(HudRecord, joystick_byte_3, 2123);
QBX_AT(HudRecord, joystick_state, 2124);
QBX_AT(HudRecord, js_axes, 2126);
QBX_AT(HudRecord, js_buttons, 2160);
QBX_AT(HudRecord, js_axis_function_table, 2164);
QBX_AT(HudRecord, js_button_function_table, 2180);
QBX_AT(HudRecord, js_axis_function_values, 2216);
QBX_AT(HudRecord, js_button_function_states, 2352);
QBX_AT(HudRecord, cam_status_11, 2379);
QBX_AT(HudRecord, cam_status_42, 2380);
QBX_AT(HudRecord, cam_status_13, 2381);
QBX_AT(HudRecord, cam_status_20, 2384);
QBX_AT(HudRecord, cam_counter, 2388);
QBX_AT(HudRecord, cam_status_24, 2392);
QBX_AT(HudRecord, cam_status_28, 2396);
QBX_AT(HudRecord, cam_status_40, 2400);
QBX_AT(HudRecord, gimbal_mode_zero, 2402);
QBX_AT(HudRecord, camera_work_mode, 2403);
QBX_AT(HudRecord, cam_setting_54, 2404);
QBX_AT(HudRecord, cam_setting_16, 2406);
QBX_AT(HudRecord, video_format_a, 2407);
QBX_AT(HudRecord, video_format_b, 2408);
QBX_AT(HudRecord, cam_setting_34, 2409);
QBX_AT(HudRecord, cam_setting_35, 2410);
QBX_AT(HudRecord, ev_compensation_x10, 2411);
QBX_AT(HudRecord, cam_setting_42, 2412);
QBX_AT(HudRecord, cam_setting_38, 2414);
QBX_AT(HudRecord, cam_setting_31, 2416);
QBX_AT(HudRecord, cam_setting_21, 2417);
QBX_AT(HudRecord, cam_setting_66, 2418);
QBX_AT(HudRecord, cam_setting_43, 2419);
QBX_AT(HudRecord, cam_setting_51, 2420);
QBX_AT(HudRecord, shutter_code, 2424);
QBX_AT(HudRecord, aperture, 2432);
QBX_AT(HudRecord, cam_setting_23, 2440);
QBX_AT(HudRecord, cam_setting_67, 2441);
QBX_AT(HudRecord, lens_valid, 2442);
QBX_AT(HudRecord, autofocus_active, 2443);
QBX_AT(HudRecord, lens_flag_b, 2444);
QBX_AT(HudRecord, focus_percent, 2445);
QBX_AT(HudRecord, lens_factor, 2448);
QBX_AT(HudRecord, camera_focus_x, 2456);
QBX_AT(HudRecord, camera_focus_y, 2464);
QBX_AT(HudRecord, lens_byte_32, 2472);
QBX_AT(HudRecord, focus_mode, 2473);
QBX_AT(HudRecord, cam_setting_100, 2474);
QBX_AT(HudRecord, histogram, 2475);
QBX_AT(HudRecord, histogram_ms, 2604);
QBX_AT(HudRecord, playback_state, 2608);
QBX_AT(HudRecord, playback_values, 2610);
QBX_AT(HudRecord, aux_value_25, 2620);
QBX_AT(HudRecord, aux_value_12, 2622);
QBX_AT(HudRecord, aux_state_11, 2624);
QBX_AT(HudRecord, restart_flag, 2625);
QBX_AT(HudRecord, power_flag, 2626);
QBX_AT(HudRecord, shot_mode, 2627);
QBX_AT(HudRecord, shot_submode, 2628);
QBX_AT(HudRecord, shot_param_a, 2630);
QBX_AT(HudRecord, shot_param_b, 2632);
QBX_AT(HudRecord, record_enabled, 2680);
QBX_AT(HudRecord, onboard_recording, 2681);
QBX_AT(HudRecord, last_media_file, 2682);

#undef QBX_AT

namespace {

// Grows the record to at least `size` bytes. A mapping that reaches past the
// record's end kills the process that touches a page beyond it (SIGBUS); at
// boot another program may have created the record and not sized it yet, and
// a stale record may be short. posix_fallocate only ever grows, keeps every
// byte already there, and stays right when another program grows the record
// at the same moment, which a size check followed by ftruncate does not.
bool grow_to(int fd, std::size_t size) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  if (info.st_size >= static_cast<off_t>(size)) return true;
  return posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0;
}

// How an opener sizes a record that already exists.
enum class Sizing {
  // Grown when short, left alone when long: other programs may have mapped
  // more of it.
  AtLeastLayout,
  // Set to the layout's size, short or long: for the record's only writer.
  ExactlyLayout,
};

bool size_record(int fd, std::size_t size, Sizing sizing) {
  if (sizing == Sizing::AtLeastLayout) return grow_to(fd, size);
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Opens the named record, creating it with mode 0600 when it is missing,
// sizes it and maps `size` bytes of it.
void* map_record(const char* name, std::size_t size, Sizing sizing) {
  UniqueFd fd(shm_open(name, O_RDWR, 0));
  if (!fd) fd = UniqueFd(shm_open(name, O_RDWR | O_CREAT, 0600));
  if (!fd || !size_record(fd.get(), size, sizing)) return nullptr;
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  return base == MAP_FAILED ? nullptr : base;
}

}  // namespace

HudRecord* open_hud_record() {
  return static_cast<HudRecord*>(map_record(kHudRecordName, kHudRecordSize, Sizing::AtLeastLayout));
}

ConfigRecord* open_config_record() {
  return static_cast<ConfigRecord*>(map_record(kConfigRecordName, kConfigRecordSize, Sizing::ExactlyLayout));
}

const ConfigRecord* attach_config_record() {
  const UniqueFd fd(shm_open(kConfigRecordName, O_RDONLY, 0));
  struct stat info {};
  if (!fd || fstat(fd.get(), &info) != 0 || info.st_size < static_cast<off_t>(kConfigRecordSize))
    return nullptr;
  void* base = mmap(nullptr, kConfigRecordSize, PROT_READ, MAP_SHARED, fd.get(), 0);
  return base == MAP_FAILED ? nullptr : static_cast<const ConfigRecord*>(base);
}

}  // namespace qbx
