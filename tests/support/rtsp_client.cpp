#include "tests/support/rtsp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace qbx::test {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr int kRtpChannel = 0;
constexpr std::size_t kRtpHeaderSize = 12;
constexpr int kStapA = 24;
constexpr int kFuA = 28;

int nal_type(std::uint8_t header) {
  return header & 0x1F;
}

std::uint8_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

int remaining_ms(RtspClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - RtspClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool wait_readable(int fd, RtspClock::time_point deadline) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, remaining_ms(deadline)) == 1;
}

// The value of a header (its name in any case) in an answer's head.
std::string header_value(std::string_view head, std::string_view name) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

// The control URL of the first media of an SDP, relative or absolute.
std::string first_media_control(std::string_view sdp) {
  const std::size_t media = sdp.find("\nm=");
  if (media == std::string_view::npos) return {};
  constexpr std::string_view kControl = "a=control:";
  const std::size_t at = sdp.find(kControl, media);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + kControl.size();
  return std::string(sdp.substr(start, sdp.find_first_of("\r\n", start) - start));
}

// The whole length of the answer at the front of `bytes`, head and body,
// once all of it is there.
std::optional<std::size_t> whole_answer_length(std::string_view bytes) {
  const std::size_t head_end = bytes.find(kHeadEnd);
  if (head_end == std::string_view::npos) return std::nullopt;
  const std::string length_text = header_value(bytes.substr(0, head_end), "Content-Length");
  const std::size_t body = length_text.empty() ? 0 : std::strtoul(length_text.c_str(), nullptr, 10);
  const std::size_t whole = head_end + kHeadEnd.size() + body;
  if (bytes.size() < whole) return std::nullopt;
  return whole;
}

}  // namespace

std::optional<RtpPacket> parse_rtp(std::string_view bytes, RtspClock::time_point arrived) {
  if (bytes.size() < kRtpHeaderSize || byte_at(bytes, 0) >> 6 != 2) return std::nullopt;
  std::size_t header = kRtpHeaderSize + 4 * (byte_at(bytes, 0) & 0x0F);
  if ((byte_at(bytes, 0) & 0x10) != 0 && bytes.size() >= header + 4) {
    header +=
        4 + 4 * (static_cast<std::size_t>(byte_at(bytes, header + 2)) << 8 | byte_at(bytes, header + 3));
  }
  if (bytes.size() < header) return std::nullopt;
  RtpPacket packet;
  packet.arrived = arrived;
  packet.marker = (byte_at(bytes, 1) & 0x80) != 0;
  packet.sequence = static_cast<std::uint16_t>(byte_at(bytes, 2) << 8 | byte_at(bytes, 3));
  packet.timestamp = static_cast<std::uint32_t>(byte_at(bytes, 4)) << 24 |
                     static_cast<std::uint32_t>(byte_at(bytes, 5)) << 16 |
                     static_cast<std::uint32_t>(byte_at(bytes, 6)) << 8 | byte_at(bytes, 7);
  packet.payload = std::string(bytes.substr(header));
  return packet;
}

std::vector<int> h264_units_begun(std::string_view payload) {
  if (payload.empty()) return {};
  const int type = nal_type(byte_at(payload, 0));
  if (type == kFuA) {
    const bool first_fragment = payload.size() >= 2 && (byte_at(payload, 1) & 0x80) != 0;
    if (first_fragment) return {nal_type(byte_at(payload, 1))};
    return {};
  }
  if (type != kStapA) return {type};
  std::vector<int> types;
  for (std::size_t at = 1; at + 2 < payload.size();) {
    const std::size_t size = static_cast<std::size_t>(byte_at(payload, at)) << 8 | byte_at(payload, at + 1);
    if (size == 0 || at + 2 + size > payload.size()) break;
    types.push_back(nal_type(byte_at(payload, at + 2)));
    at += 2 + size;
  }
  return types;
}

RtspClient::RtspClient(const Endpoint& server, std::string path, std::chrono::milliseconds timeout)
    : url_("rtsp://" + server.address + ":" + std::to_string(server.port) + path), timeout_(timeout) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port);
  if (inet_pton(AF_INET, server.address.c_str(), &address.sin_addr) != 1) return;
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return;
  int error = 0;
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    pollfd entry{fd.get(), POLLOUT, 0};
    if (error == EINPROGRESS && poll(&entry, 1, static_cast<int>(timeout.count())) == 1) {
      socklen_t length = sizeof error;
      getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    }
  }
  refused_ = error == ECONNREFUSED;
  if (error == 0) control_ = std::move(fd);
}

std::optional<RtspAnswer> RtspClient::options() {
  return request("OPTIONS", url_, "");
}

std::optional<RtspAnswer> RtspClient::describe() {
  std::optional<RtspAnswer> answer = request("DESCRIBE", url_, "Accept: application/sdp\r\n");
  if (answer && answer->status == 200) {
    content_base_ = header_value(answer->head, "Content-Base");
    if (content_base_.empty()) content_base_ = url_ + "/";
  }
  return answer;
}

bool RtspClient::play(RtspTransport transport) {
  const std::optional<RtspAnswer> description = describe();
  if (!description || description->status != 200) return false;
  const std::string control = first_media_control(description->body);
  const std::string media_url = control.starts_with("rtsp://") ? control : content_base_ + control;
  if (!setup(transport, media_url)) return false;
  play_sent_at_ = RtspClock::now();
  const std::optional<RtspAnswer> playing = request("PLAY", content_base_, "Range: npt=0-\r\n");
  return playing && playing->status == 200;
}

bool RtspClient::setup(RtspTransport transport, const std::string& url) {
  transport_ = transport;
  std::string wanted = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
  if (transport == RtspTransport::Udp) {
    if (!open_udp_ports()) return false;
    const std::uint16_t port = local_port(rtp_.get());
    wanted = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
             std::to_string(port + 1) + "\r\n";
  }
  const std::optional<RtspAnswer> answer = request("SETUP", url, wanted);
  if (!answer || answer->status != 200) return false;
  const std::string session = header_value(answer->head, "Session");
  session_ = session.substr(0, session.find(';'));
  return !session_.empty();
}

// An even port for RTP and the next one for RTCP, as RTP/UDP wants them.
bool RtspClient::open_udp_ports() {
  for (int attempt = 0; attempt < 64; ++attempt) {
    UniqueFd rtp = udp_socket({"127.0.0.1", 0});
    const std::uint16_t port = rtp ? local_port(rtp.get()) : 0;
    if (port == 0 || port % 2 != 0 || port == 65535) continue;
    UniqueFd rtcp = udp_socket({"127.0.0.1", static_cast<std::uint16_t>(port + 1)});
    if (!rtcp) continue;
    rtp_ = std::move(rtp);
    rtcp_ = std::move(rtcp);
    return true;
  }
  return false;
}

bool RtspClient::keep_alive() {
  const std::string request_text = "OPTIONS " + url_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++sequence_) +
                                   "\r\nSession: " + session_ + "\r\n\r\n";
  return send_all(control_.get(), request_text);
}

std::optional<RtspAnswer> RtspClient::request(std::string_view method, const std::string& url,
                                              const std::string& headers) {
  if (!connected()) return std::nullopt;
  std::string text =
      std::string(method) + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++sequence_) + "\r\n";
  if (!session_.empty()) text += "Session: " + session_ + "\r\n";
  text += headers + "\r\n";
  if (!send_all(control_.get(), text)) return std::nullopt;
  return read_answer(RtspClock::now() + timeout_);
}

std::optional<RtspAnswer> RtspClient::read_answer(RtspClock::time_point deadline) {
  for (;;) {
    while (!buffered_.empty() && buffered_.front() == '$' && take_interleaved(RtspClock::now())) {
    }
    if (buffered_.starts_with("RTSP/")) {
      if (const std::optional<std::size_t> whole = whole_answer_length(buffered_)) {
        const std::size_t head_end = buffered_.find(kHeadEnd);
        RtspAnswer answer;
        answer.status = std::atoi(buffered_.c_str() + buffered_.find(' ') + 1);
        answer.head = buffered_.substr(0, head_end);
        answer.body = buffered_.substr(head_end + kHeadEnd.size(), *whole - head_end - kHeadEnd.size());
        buffered_.erase(0, *whole);
        return answer;
      }
    }
    if (!read_more(deadline)) return std::nullopt;
  }
}

bool RtspClient::read_more(RtspClock::time_point deadline) {
  if (!connected() || !wait_readable(control_.get(), deadline)) return false;
  std::array<char, 65536> chunk;
  const ssize_t size = recv(control_.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
  ended_ = size == 0 || (size < 0 && errno != EAGAIN && errno != EINTR);
  if (size <= 0) return false;
  buffered_.append(chunk.data(), static_cast<std::size_t>(size));
  return true;
}

bool RtspClient::take_interleaved(RtspClock::time_point arrived) {
  if (buffered_.starts_with("RTSP/")) {
    const std::optional<std::size_t> whole = whole_answer_length(buffered_);
    if (!whole) return false;
    buffered_.erase(0, *whole);
    return true;
  }
  if (buffered_.size() < 4 || buffered_.front() != '$') return false;
  const std::size_t size = static_cast<std::size_t>(byte_at(buffered_, 2)) << 8 | byte_at(buffered_, 3);
  if (buffered_.size() < 4 + size) return false;
  if (byte_at(buffered_, 1) == kRtpChannel) {
    if (std::optional<RtpPacket> packet = parse_rtp(std::string_view(buffered_).substr(4, size), arrived))
      packets_.push_back(std::move(*packet));
  }
  buffered_.erase(0, 4 + size);
  return true;
}

std::optional<RtpPacket> RtspClient::next_packet(std::chrono::milliseconds timeout) {
  const RtspClock::time_point deadline = RtspClock::now() + timeout;
  if (transport_ == RtspTransport::Udp) {
    if (!rtp_ || !wait_readable(rtp_.get(), deadline)) return std::nullopt;
    std::array<char, 65536> datagram;
    const ssize_t size = recv(rtp_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (size <= 0) return std::nullopt;
    return parse_rtp(std::string_view(datagram.data(), static_cast<std::size_t>(size)), RtspClock::now());
  }
  while (packets_.empty()) {
    const RtspClock::time_point arrived = RtspClock::now();
    while (take_interleaved(arrived)) {
    }
    if (!packets_.empty()) break;
    if (!read_more(deadline)) return std::nullopt;
  }
  RtpPacket packet = std::move(packets_.front());
  packets_.pop_front();
  return packet;
}

}  // namespace qbx::test
