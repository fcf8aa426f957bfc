// A small RTSP client for the tests and benches of the box's RTSP server: it
// plays one stream (DESCRIBE, SETUP, PLAY) over RTP interleaved in its RTSP
// connection or over RTP/UDP to ports of its own, and hands out the RTP
// packets that come, each with the moment it arrived, so that a test can see
// what a client gets first and when.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/sockets.h"

namespace qbx::test {

using RtspClock = std::chrono::steady_clock;

struct RtpPacket {
  RtspClock::time_point arrived{};
  bool marker = false;  // the last packet of a picture
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::string payload;
};

// An RTP packet's fields; nothing for what is no RTP version 2 packet.
std::optional<RtpPacket> parse_rtp(std::string_view bytes, RtspClock::time_point arrived);

// The H.264 NAL unit types that begin in an RTP payload (RFC 6184): a single
// unit's, each unit's of an aggregate (STAP-A), a fragmented unit's in its
// first fragment (FU-A); none in later fragments.
std::vector<int> h264_units_begun(std::string_view payload);
inline constexpr int kH264Slice = 1;
inline constexpr int kH264KeySlice = 5;  // IDR
inline constexpr int kH264Sps = 7;
inline constexpr int kH264Pps = 8;

struct RtspAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

enum class RtspTransport { Tcp, Udp };

class RtspClient {
 public:
  // Connects to the server for rtsp://ADDRESS:PORT/path.
  RtspClient(const Endpoint& server, std::string path, std::chrono::milliseconds timeout);
  RtspClient(const RtspClient&) = delete;
  RtspClient& operator=(const RtspClient&) = delete;

  bool connected() const { return static_cast<bool>(control_); }
  // Nothing listened on the port.
  bool refused() const { return refused_; }
  // The server closed the connection.
  bool ended() const { return ended_; }

  // Nothing when no whole answer came within the time-out.
  std::optional<RtspAnswer> options();
  std::optional<RtspAnswer> describe();
  // DESCRIBE, SETUP of the first stream and PLAY, each answered with 200.
  bool play(RtspTransport transport);
  RtspClock::time_point play_sent_at() const { return play_sent_at_; }
  // OPTIONS in the session, whose answer the packet reader skips: a session
  // that says nothing for a minute ends.
  bool keep_alive();

  // The next RTP packet of the stream; nothing when none came within
  // `timeout` or the server ended the connection.
  std::optional<RtpPacket> next_packet(std::chrono::milliseconds timeout);

 private:
  std::optional<RtspAnswer> request(std::string_view method, const std::string& url,
                                    const std::string& headers);
  std::optional<RtspAnswer> read_answer(RtspClock::time_point deadline);
  // Takes what the connection holds into buffered_; false on end or error,
  // or when nothing came before the deadline.
  bool read_more(RtspClock::time_point deadline);
  // Moves interleaved frames and answers off the front of buffered_: RTP
  // packets to the queue, the rest away. False when the front is no frame.
  bool take_interleaved(RtspClock::time_point arrived);
  bool setup(RtspTransport transport, const std::string& url);
  bool open_udp_ports();

  std::string url_;
  std::chrono::milliseconds timeout_;
  UniqueFd control_;
  bool refused_ = false;
  bool ended_ = false;
  std::string buffered_;
  int sequence_ = 0;
  std::string content_base_;
  std::string session_;
  RtspTransport transport_ = RtspTransport::Tcp;
  UniqueFd rtp_;
  UniqueFd rtcp_;
  std::deque<RtpPacket> packets_;
  RtspClock::time_point play_sent_at_{};
};

}  // namespace qbx::test
