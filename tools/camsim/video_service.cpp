#include "tools/camsim/video_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <string>

#include "common/log.h"
#include "common/unpaced_congestion.h"
#include "tools/camsim/video_sender.h"
#include "tools/common/stop_signals.h"

namespace qbx::camsim {
namespace {

constexpr int kBacklog = 4;
// Short enough that a stop never waits long on a listener or a full buffer.
constexpr int kWaitMs = kStopCheckMs;
// Each client's (taken over from the listener): a couple of seconds of video.
// UDT's own is 12 MB, which a client that stops taking (killed without
// closing, say) holds for as long as its connection lasts.
constexpr int kClientSendBuffer = 2 * 1024 * 1024;

std::string address_text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

bool VideoService::start(const VideoOptions& options, CameraKind kind) {
  options_ = options;
  const std::optional<std::string> path = find_or_make_clip(options_);
  if (!path) return false;
  clip_ = load_clip(*path, kind, options_.delimiters);
  if (!clip_) return false;

  UDT::startup();
  udt_started_ = true;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(options_.port);
  inet_pton(AF_INET, options_.bind_address.c_str(), &local.sin_addr);
  listener_ = UDT::socket(AF_INET, SOCK_STREAM, 0);
  CCCFactory<UnpacedCongestion> congestion;
  const bool blocking = false;
  if (listener_ == UDT::INVALID_SOCK ||
      UDT::setsockopt(listener_, 0, UDT_CC, &congestion, sizeof congestion) == UDT::ERROR ||
      UDT::setsockopt(listener_, 0, UDT_SNDBUF, &kClientSendBuffer, sizeof kClientSendBuffer) == UDT::ERROR ||
      UDT::setsockopt(listener_, 0, UDT_RCVSYN, &blocking, sizeof blocking) == UDT::ERROR ||
      UDT::bind(listener_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == UDT::ERROR ||
      UDT::listen(listener_, kBacklog) == UDT::ERROR) {
    log_line("camsim: cannot listen for video on %s:%u: %s\n", options_.bind_address.c_str(),
             unsigned{options_.port}, UDT::getlasterror_desc());
    return false;
  }
  sockaddr_in bound{};
  int bound_size = sizeof bound;
  UDT::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &bound_size);
  out_line("video listening on %s:%u\n", options_.bind_address.c_str(), unsigned{ntohs(bound.sin_port)});
  acceptor_ = std::thread([this] { accept_clients(); });
  return true;
}

VideoService::~VideoService() {
  stopping_.store(true);
  if (acceptor_.joinable()) acceptor_.join();
  {
    const std::lock_guard lock(senders_mutex_);
    for (Sender& sender : senders_) sender.thread.join();
  }
  if (listener_ != UDT::INVALID_SOCK) UDT::close(listener_);
  if (udt_started_) UDT::cleanup();
}

// The listener does not block, so that a stop is seen within kWaitMs.
void VideoService::accept_clients() {
  while (!stopping_.load() && !stop_requested()) {
    sockaddr_in peer{};
    int peer_size = sizeof peer;
    const UDTSOCKET client = UDT::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (client == UDT::INVALID_SOCK) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
      continue;
    }
    out_line("video client connected from %s:%u\n", address_text(peer).c_str(),
             unsigned{ntohs(peer.sin_port)});
    const std::lock_guard lock(senders_mutex_);
    reap_senders();
    auto done = std::make_shared<std::atomic<bool>>(false);
    senders_.push_back({std::thread([this, client, done] {
                          serve(client);
                          done->store(true);
                        }),
                        done});
  }
}

// Clients come and go for as long as camsim runs; their threads must not
// pile up.
void VideoService::reap_senders() {
  std::erase_if(senders_, [](Sender& sender) {
    if (!sender.done->load()) return false;
    sender.thread.join();
    return true;
  });
}

void VideoService::serve(UDTSOCKET client) {
  const bool blocking = true;
  UDT::setsockopt(client, 0, UDT_SNDSYN, &blocking, sizeof blocking);
  UDT::setsockopt(client, 0, UDT_SNDTIMEO, &kWaitMs, sizeof kWaitMs);
  // A client that is let go takes nothing: closing must not wait to hand it
  // what is left in the send buffer (UDT would, for up to three minutes).
  const linger no_linger{0, 0};
  UDT::setsockopt(client, 0, UDT_LINGER, &no_linger, sizeof no_linger);
  VideoSender(client, *clip_, options_, stopping_).run();
}

}  // namespace qbx::camsim
