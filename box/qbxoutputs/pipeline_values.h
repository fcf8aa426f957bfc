// The settings that go into a gst-launch-1.0 pipeline. gst-launch-1.0 joins
// its arguments into one pipeline description, in which "!" links elements,
// quotes group, "name=value" sets a property and spaces separate them: a
// text from the settings is let in only when it is plainly safe there (and
// then goes in as one quoted property value), and numbers are held to the
// ranges the elements take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbx::outputs {

// A value for a pipeline, or why the setting cannot give one.
template <class T>
class Checked {
 public:
  static Checked accept(T value) { return Checked(std::move(value), {}); }
  static Checked refuse(std::string reason) { return Checked(std::nullopt, std::move(reason)); }

  bool ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  const std::string& reason() const { return reason_; }

 private:
  Checked(std::optional<T> value, std::string reason)
      : value_(std::move(value)), reason_(std::move(reason)) {}

  std::optional<T> value_;
  std::string reason_;
};

struct UdpClient {
  std::string address;  // dotted IPv4
  std::uint16_t port = 0;

  bool operator==(const UdpClient&) const = default;
};

inline constexpr std::size_t kMaxRtmpUrl = 255;  // the record's field holds no more
inline constexpr std::size_t kMaxUdpClients = 16;

// rtmp:// or rtmps://, a server name or address with an optional port
// (1-65535), and a path of letters, digits and . _ ~ - : / ? & = % + @ ,
// (a stream key may carry a query); nothing else: no space, quote,
// backslash, "!", control character or byte beyond ASCII.
Checked<std::string> check_rtmp_url(std::string_view url);
// "address:port,address:port": 1 to kMaxUdpClients dotted IPv4 addresses,
// each with a port 1-65535, nothing around them.
Checked<std::vector<UdpClient>> check_mpegts_clients(std::string_view clients);
Checked<std::uint16_t> check_tcp_port(std::int32_t port);

struct VideoFormat {
  int width = 0;    // even, 64-1920
  int height = 0;   // even, 64-1080
  int bitrate = 0;  // bit/s, 100 kbit/s to 20 Mbit/s
};
VideoFormat held_video_format(std::int32_t width, std::int32_t height, std::int32_t bitrate);
// 32-320 kbit/s; none set (0 or less) is 128 kbit/s.
int held_audio_bitrate(std::int32_t bitrate);

}  // namespace qbx::outputs
