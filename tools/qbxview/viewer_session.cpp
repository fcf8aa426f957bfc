#include "tools/qbxview/viewer_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/viewer_frame.h"
#include "tools/common/stop_signals.h"
#include "tools/qbxview/box_socket.h"
#include "tools/qbxview/incoming_datagram.h"
#include "tools/qbxview/media_sink.h"
#include "tools/qbxview/sequence_tracker.h"
#include "tools/qbxview/status_decoder.h"
#include "tools/qbxview/traffic_stats.h"

namespace qbx::qbxview {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The box drops a viewer after 5 s without a registration.
constexpr auto kRegistrationInterval = std::chrono::seconds(1);

// Where the tool's datagrams go: the box, or its relay server.
const std::string& peer_host(const Options& options) {
  return options.relay ? options.relay->host : options.host;
}

std::uint16_t peer_port(const Options& options) {
  return options.relay ? options.relay->port : options.port;
}

Route route_of(const Options& options) {
  return options.relay ? Route::Relay : Route::Direct;
}

std::string box_name(const Options& options) {
  const std::string address = peer_host(options) + ":" + std::to_string(peer_port(options));
  return options.relay ? "relay server " + address : address;
}

void complain(const std::string& what) {
  std::fprintf(stderr, "qbxview: %s: %s\n", what.c_str(), std::strerror(errno));
}

bool send_commands_once(const BoxSocket& socket, const Options& options) {
  for (const BoxCommand& command : options.commands) {
    if (socket.send(command_frame(command)) != BoxSocket::Sent::Yes) {
      complain("cannot send a command to " + box_name(options));
      return false;
    }
  }
  return true;
}

// An empty path gives no sink and counts as opened.
bool open_sink(const std::string& path, std::optional<MediaSink>& sink) {
  if (path.empty()) return true;
  sink = MediaSink::open(path);
  if (!sink) complain("cannot open " + path);
  return sink.has_value();
}

class ViewerSession {
 public:
  ViewerSession(const Options& options, BoxSocket socket)
      : options_(options),
        socket_(std::move(socket)),
        sequence_(options.only_data ? ViewerChannels::DataOnly : ViewerChannels::All) {
    summary_.losses_counted = sequence_.counts_losses();
  }

  bool open_sinks() {
    return open_sink(options_.video_path, video_) && open_sink(options_.audio_path, audio_);
  }

  int run(const sigset_t& wait_mask) {
    const auto start = SteadyClock::now();
    const auto end = options_.duration ? start + *options_.duration : SteadyClock::time_point::max();
    auto next_registration = start;
    if (options_.stats) stats_.emplace(start);
    while (!stop_requested() && !failed_ && !count_reached()) {
      const auto now = SteadyClock::now();
      if (now >= end) break;
      if (now >= next_registration) {
        send_registration();
        next_registration = now + kRegistrationInterval;
      }
      const auto wake = std::min({next_registration, end, stats_ ? stats_->next_line() : end});
      receive_once(std::chrono::ceil<std::chrono::milliseconds>(wake - now), wait_mask);
      settle_holes();
      report_stats();
    }
    socket_.send(unregistration_frame());
    settle_holes();
    print(summary_line(summary_, options_.format));
    if (failed_) return kExitFailure;
    if (!answered_) {
      std::fprintf(stderr, "qbxview: no box answered at %s\n", box_name(options_).c_str());
      return kExitUnanswered;
    }
    return kExitDone;
  }

 private:
  bool count_reached() const { return options_.count && decoded_ >= *options_.count; }

  void send_registration() {
    const BoxSocket::Sent sent = socket_.send(registration_frame(options_.only_data));
    if (sent == BoxSocket::Sent::Yes) {
      send_pending_commands();
    } else {
      tell_unreachable(sent);
    }
  }

  // A command that does not go out waits for the next registration.
  void send_pending_commands() {
    while (next_command_ < options_.commands.size()) {
      const BoxSocket::Sent sent = socket_.send(command_frame(options_.commands[next_command_]));
      if (sent != BoxSocket::Sent::Yes) {
        tell_unreachable(sent);
        return;
      }
      ++next_command_;
    }
  }

  void receive_once(std::chrono::milliseconds timeout, const sigset_t& wait_mask) {
    switch (socket_.receive(timeout, wait_mask)) {
      case BoxSocket::Received::Datagram: handle_datagram(socket_.datagram()); break;
      case BoxSocket::Received::Refused: tell_unreachable(BoxSocket::Sent::Refused); break;
      case BoxSocket::Received::Nothing: break;
    }
  }

  // Once per run: the box may come up later, so the tool keeps trying.
  void tell_unreachable(BoxSocket::Sent sent) {
    if (told_unreachable_) return;
    told_unreachable_ = true;
    if (sent == BoxSocket::Sent::Refused) {
      std::fprintf(stderr, "qbxview: nothing listens at %s yet; still trying\n", box_name(options_).c_str());
    } else {
      complain("cannot send to " + box_name(options_) + ", still trying");
    }
  }

  void handle_datagram(std::span<const std::uint8_t> bytes) {
    const IncomingDatagram incoming = classify_datagram(bytes);
    if (std::holds_alternative<RegistrationReply>(incoming)) {
      answered_ = true;
      print(registered_line(peer_host(options_), peer_port(options_), route_of(options_), options_.format));
    } else if (const auto* frame = std::get_if<ReceivedFrame>(&incoming)) {
      // The box has taken the viewer in even when its reply was lost.
      answered_ = true;
      handle_frame(*frame, bytes);
    } else {
      ignore(std::get<IgnoredDatagram>(incoming).reason, bytes);
    }
  }

  void handle_frame(const ReceivedFrame& frame, std::span<const std::uint8_t> bytes) {
    sequence_.observe(frame.sequence, SteadyClock::now(), sequence_events_);
    report_sequence_events();
    switch (static_cast<Channel>(frame.channel)) {
      case Channel::Status: handle_status(frame.payload); break;
      case Channel::Video:
        store_media(frame.payload, video_, summary_.video_frames, summary_.video_bytes);
        break;
      case Channel::Audio:
        store_media(frame.payload, audio_, summary_.audio_frames, summary_.audio_bytes);
        break;
      default: ignore("unknown channel", bytes); break;
    }
  }

  void settle_holes() {
    sequence_.settle(SteadyClock::now(), sequence_events_);
    report_sequence_events();
  }

  void report_stats() {
    if (!stats_) return;
    if (const std::optional<TrafficRates> rates = stats_->take(summary_, SteadyClock::now())) {
      print(stats_line(*rates, summary_, options_.format));
    }
  }

  void report_sequence_events() {
    for (const SequenceEvent& event : sequence_events_) {
      if (event.kind == SequenceEvent::Kind::Gap) summary_.lost_frames += event.frames;
      if (event.kind == SequenceEvent::Kind::Reordered) ++summary_.reordered_frames;
      print(sequence_line(event, options_.format));
    }
    sequence_events_.clear();
  }

  void handle_status(std::span<const std::uint8_t> payload) {
    const StatusMessage message = decode_status_message(payload);
    ++summary_.status_messages;
    if (message.decoded) ++decoded_;
    print(fields_line(message.fields, options_.format));
  }

  void store_media(std::span<const std::uint8_t> payload, std::optional<MediaSink>& sink,
                   std::int64_t& frames, std::int64_t& bytes) {
    ++frames;
    bytes += static_cast<std::int64_t>(payload.size());
    if (sink && !sink->append(payload)) {
      complain("cannot write " + sink->path());
      failed_ = true;
    }
  }

  void ignore(const char* reason, std::span<const std::uint8_t> bytes) {
    ++summary_.ignored_datagrams;
    print(ignored_line(reason, bytes, options_.format));
  }

  // Each line is flushed at once, so that whoever reads the output sees it live.
  void print(const std::string& line) {
    if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) < 0 || std::fflush(stdout) != 0) {
      failed_ = true;
    }
  }

  const Options& options_;
  BoxSocket socket_;
  std::optional<MediaSink> video_;
  std::optional<MediaSink> audio_;
  SequenceTracker sequence_;
  SequenceEvents sequence_events_;
  TrafficSummary summary_;
  std::optional<TrafficStats> stats_;
  std::int64_t decoded_ = 0;
  std::size_t next_command_ = 0;
  bool told_unreachable_ = false;
  bool answered_ = false;
  bool failed_ = false;
};

}  // namespace

int run_qbxview(const Options& options, const sigset_t& wait_mask) {
  std::optional<BoxSocket> socket = BoxSocket::connect(peer_host(options), peer_port(options));
  if (!socket) {
    complain("cannot open a socket to " + box_name(options));
    return kExitFailure;
  }
  if (!options.register_viewer) return send_commands_once(*socket, options) ? kExitDone : kExitFailure;
  ViewerSession session(options, std::move(*socket));
  if (!session.open_sinks()) return kExitFailure;
  return session.run(wait_mask);
}

}  // namespace qbx::qbxview
