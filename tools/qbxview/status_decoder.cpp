#include "tools/qbxview/status_decoder.h"

#include <string>

#include "tools/qbxview/hex_text.h"

namespace qbx::qbxview {
namespace {

// Little-endian reads by offset; a read past the end gives 0, so a decoder
// can never leave the payload whatever its length.
class MessageBytes {
 public:
  explicit MessageBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  std::int64_t u8(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
  std::int64_t i8(std::size_t at) const { return static_cast<std::int8_t>(u8(at)); }
  std::int64_t u16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
  std::int64_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::int64_t u24(std::size_t at) const { return u16(at) | u8(at + 2) << 16; }
  std::int64_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
  bool bit(std::size_t at, int number) const { return (u8(at) >> number & 1) != 0; }

  // At most `size` bytes from `at`, up to the first zero byte.
  std::string text(std::size_t at, std::size_t size) const {
    std::string text;
    for (std::size_t i = at; i < at + size && i < bytes_.size() && bytes_[i] != 0; ++i) {
      text += static_cast<char>(bytes_[i]);
    }
    return text;
  }

  std::vector<std::int64_t> i16_list(std::size_t at, std::size_t count) const {
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(i16(at + 2 * i));
    return values;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

void add(Fields& fields, const char* name, FieldValue value) {
  fields.push_back({name, std::move(value)});
}

void add_flag(Fields& fields, const char* name, bool value) {
  add(fields, name, value);
}

void add_text(Fields& fields, const char* name, std::string value) {
  add(fields, name, std::move(value));
}

void add_word(Fields& fields, const char* name, std::string value) {
  add(fields, name, Word{std::move(value)});
}

// One boolean field per bit, bit 0 first; empty names skip their bit.
template <std::size_t N>
void add_bits(Fields& fields, const MessageBytes& m, std::size_t at, const char* const (&names)[N]) {
  for (std::size_t bit = 0; bit < N; ++bit) {
    if (*names[bit] != '\0') add_flag(fields, names[bit], m.bit(at, static_cast<int>(bit)));
  }
}

// Bits 0-14 the whole part, bit 15 a reciprocal time, bits 16-23 the digits
// after the point: 0x058002 is 1/2.5 s.
std::string shutter_text(std::int64_t code) {
  std::string text = (code & 0x8000) != 0 ? "1/" : "";
  text += std::to_string(code & 0x7FFF);
  const std::int64_t decimals = code >> 16 & 0xFF;
  if (decimals != 0) text += "." + std::to_string(decimals);
  return text;
}

void gimbal_attitude(const MessageBytes& m, Fields& f) {
  add(f, "yaw_x100", m.i16(1));
  add(f, "pitch_x100", m.i16(3));
  add(f, "roll_x100", m.i16(5));
}

void aux_report(const MessageBytes& m, Fields& f) {
  add(f, "aux_state", m.i16(1));
  add(f, "aux_value_12", m.u16(3));
  add(f, "aux_value_25", m.u16(5));
}

void camera_settings(const MessageBytes& m, Fields& f) {
  add(f, "cam_setting_31", m.u8(1));
  add(f, "cam_setting_21", m.u8(2));
  add(f, "cam_setting_38", m.u8(3));
  add(f, "cam_setting_42", m.u8(4));
  add(f, "ev_compensation_x10", m.i8(5));
  add(f, "cam_setting_34", m.u8(6));
  add(f, "video_format_a", m.u8(7));
  add(f, "video_format_b", m.u8(8));
  add(f, "cam_setting_35", m.u8(9));
  add(f, "cam_setting_54", m.u16(10));
  add(f, "shutter_code", m.u24(12));
  add_text(f, "shutter", shutter_text(m.u24(12)));
  add(f, "cam_setting_67", m.u8(15));
  add(f, "cam_setting_16", m.u8(16));
  add(f, "aperture_x100", m.i16(17));
  add(f, "cam_setting_66", m.u8(19));
  add(f, "cam_setting_43", m.u8(20));
  add(f, "cam_setting_51", m.u24(21));
  add(f, "cam_setting_23", m.u8(24));
  add(f, "shot_mode", m.u8(25));
  add(f, "shot_submode", m.u8(26));
  add(f, "shot_param_a", m.u16(27));
  add(f, "shot_param_b", m.u16(29));
}

void camera_setting(const MessageBytes& m, Fields& f) {
  add(f, "cam_setting_100", m.u8(1));
}

std::string link_name(std::int64_t code) {
  switch (code) {
    case 0: return "data";
    case 1: return "video";
    default: return std::to_string(code);
  }
}

std::string link_state(std::int64_t code) {
  switch (code) {
    case 0: return "down";
    case 2: return "up";
    case 3: return "disabled";
    default: return std::to_string(code);
  }
}

void link_status(const MessageBytes& m, Fields& f) {
  add_word(f, "link", link_name(m.u8(1)));
  add_word(f, "state", link_state(m.u8(2)));
}

void box_state(const MessageBytes& m, Fields& f) {
  static constexpr const char* kStateBits[] = {"always_one",       "access_point",    "hdmi",    "internet",
                                               "camera_connected", "camera_disabled", "restart", "power"};
  static constexpr const char* kOutputBits[] = {"udp", "rtmp", "mpegts", "tcp", "rtsp"};
  static constexpr const char* kFeatureBits[] = {"focus_assistant", "onboard_recording"};
  add_bits(f, m, 1, kStateBits);
  add(f, "viewers", m.u8(2));
  add_bits(f, m, 3, kOutputBits);
  add_bits(f, m, 4, kFeatureBits);
  add(f, "rc_input_state", m.u8(5));
}

void camera_status(const MessageBytes& m, Fields& f) {
  add(f, "camera_work_mode", m.u8(1));
  add(f, "cam_status_11", m.u8(2));
  add_flag(f, "recording", (m.u8(2) >> 6) == 2);
  add(f, "cam_status_20", m.u32(3));
  add(f, "cam_status_24", m.u32(7));
  add(f, "cam_status_28", m.u32(11));
  add(f, "cam_status_40", m.u16(15));
  add(f, "cam_counter", m.u32(17));
  add(f, "cam_status_42", m.u8(21));
  add(f, "cam_status_13", m.u8(22));
  add(f, "cam_status_44", m.u8(23));
}

void gimbal_mode(const MessageBytes& m, Fields& f) {
  add(f, "gimbal_mode_zero", m.u16(1));
}

void camera_link(const MessageBytes& m, Fields& f) {
  add(f, "quality", m.i8(1));
  add(f, "quality_max", m.i8(2));
  add(f, "signal", m.i8(3));
  add(f, "frequency", m.u16(4));
  add_text(f, "ssid", m.text(6, 20));
}

void gimbal_raw(const MessageBytes& m, Fields& f) {
  add(f, "yaw_raw", m.i16(1));
  add(f, "pitch_raw", m.i16(3));
  add(f, "roll_raw", m.i16(5));
}

void version(const MessageBytes& m, Fields& f) {
  add_text(f, "version",
           std::to_string(m.u8(1)) + "." + std::to_string(m.u8(2)) + "." + std::to_string(m.u8(3)));
}

void lens_state(const MessageBytes& m, Fields& f) {
  add_flag(f, "autofocus", m.bit(1, 1));
  add_flag(f, "lens_flag_b", m.bit(1, 0));
  add(f, "focus_percent", m.u16(3));
  add(f, "lens_factor_x100", m.i16(5));
}

void focus_point(const MessageBytes& m, Fields& f) {
  add(f, "focus_x_x10000", m.i16(1));
  add(f, "focus_y_x10000", m.i16(3));
  add_flag(f, "manual_focus_assistant", m.bit(5, 0));
  add_flag(f, "autofocus_assistant", m.bit(5, 1));
}

void histogram(const MessageBytes& m, Fields& f) {
  std::vector<std::int64_t> bins;
  for (std::size_t i = 1; i <= 64; ++i) bins.push_back(m.u8(i));
  add(f, "histogram", std::move(bins));
}

void rc_channels(const MessageBytes& m, Fields& f) {
  add(f, "rc_input_state", m.u8(1));
  add(f, "channel_count", m.u8(2));
  add(f, "channels", m.i16_list(3, 32));
}

void lens_report(const MessageBytes& m, Fields& f) {
  add(f, "lens_byte_32", m.u8(1));
  add(f, "previous_focus_mode", m.u8(2));
}

// The short form (7 bytes) comes while the box has no joystick enabled.
void joystick(const MessageBytes& m, Fields& f) {
  add(f, "joystick_state", m.u8(1));
  if (m.size() < 41) return;
  add(f, "joystick_byte_2", m.u8(2));
  add(f, "joystick_byte_3", m.u8(3));
  add(f, "buttons", m.u32(4));
  add(f, "axis_count", m.u8(8));
  add(f, "axes", m.i16_list(9, 16));
}

void media_file(const MessageBytes& m, Fields& f) {
  add_text(f, "file", m.text(2, static_cast<std::size_t>(m.u8(1))));
}

void json_text(const MessageBytes& m, Fields& f) {
  add(f, "json", RawJson{m.text(0, m.size())});
}

template <std::size_t N>
bool length_is(const MessageBytes& m) {
  return m.size() == N;
}

bool joystick_fits(const MessageBytes& m) {
  return m.size() == 41 || m.size() == 7;
}

bool media_file_fits(const MessageBytes& m) {
  return m.size() >= 2 && m.size() == 2 + static_cast<std::size_t>(m.u8(1));
}

bool any_length(const MessageBytes&) {
  return true;
}

struct MessageKind {
  std::uint8_t type;
  const char* name;
  const char* expected_length;
  bool (*fits)(const MessageBytes&);
  void (*decode)(const MessageBytes&, Fields&);
};

constexpr MessageKind kMessageKinds[] = {
    {0, "gimbal_attitude", "7", length_is<7>, gimbal_attitude},
    {1, "aux_report", "7", length_is<7>, aux_report},
    {2, "camera_settings", "31", length_is<31>, camera_settings},
    {3, "camera_setting", "7", length_is<7>, camera_setting},
    {5, "link_status", "7", length_is<7>, link_status},
    {6, "box_state", "7", length_is<7>, box_state},
    {7, "camera_status", "24", length_is<24>, camera_status},
    {8, "gimbal_mode", "7", length_is<7>, gimbal_mode},
    {9, "camera_link", "27", length_is<27>, camera_link},
    {10, "gimbal_raw", "7", length_is<7>, gimbal_raw},
    {11, "version", "7", length_is<7>, version},
    {12, "lens_state", "7", length_is<7>, lens_state},
    {13, "focus_point", "7", length_is<7>, focus_point},
    {14, "histogram", "65", length_is<65>, histogram},
    {15, "rc_channels", "67", length_is<67>, rc_channels},
    {16, "lens_report", "7", length_is<7>, lens_report},
    {17, "joystick", "41 or 7", joystick_fits, joystick},
    {18, "media_file", "2 + byte 1", media_file_fits, media_file},
    {'{', "json", "any", any_length, json_text},
};

const MessageKind* find_kind(std::uint8_t type) {
  for (const MessageKind& kind : kMessageKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

void add_raw(Fields& fields, std::span<const std::uint8_t> payload) {
  add(fields, "length", static_cast<std::int64_t>(payload.size()));
  add_word(fields, "bytes", hex_text(payload));
}

}  // namespace

StatusMessage decode_status_message(std::span<const std::uint8_t> payload) {
  StatusMessage message;
  Fields& fields = message.fields;
  if (payload.empty()) {
    add_word(fields, "name", "empty");
    add_text(fields, "error", "no type byte");
    return message;
  }
  add(fields, "type", std::int64_t{payload[0]});
  const MessageKind* kind = find_kind(payload[0]);
  if (kind == nullptr) {
    add_word(fields, "name", "unknown");
    add_raw(fields, payload);
    return message;
  }
  add_word(fields, "name", kind->name);
  const MessageBytes bytes(payload);
  if (!kind->fits(bytes)) {
    add_text(fields, "error", std::string("bad length, expected ") + kind->expected_length);
    add_raw(fields, payload);
    return message;
  }
  kind->decode(bytes, fields);
  message.decoded = true;
  return message;
}

}  // namespace qbx::qbxview
