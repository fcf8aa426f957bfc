#include "tools/relaysim/relay_server.h"

#include "common/viewer_frame.h"
#include "tools/relaysim/box_messages.h"

namespace qbx::relaysim {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A viewer frame or the box's one-byte registration reply; anything longer
// than a frame is not one.
bool is_frame(std::span<const std::uint8_t> datagram) {
  return !datagram.empty() && datagram[0] == kFrameMagic && datagram.size() <= kMaxFrameSize;
}

}  // namespace

RelayServer::RelayServer(DatagramOut& out, const Clock& clock, EventLog& log, const RelaySettings& settings)
    : out_(out),
      log_(log),
      settings_(settings),
      viewers_(clock, settings.max_viewers, settings.viewer_timeout_ms) {
  gone_.reserve(settings.max_viewers);
}

// The box answers a viewer's registration with the one byte 'B' from its
// command port, not from the address it logs in from; no viewer sends a
// datagram that short.
bool RelayServer::is_registration_reply(std::span<const std::uint8_t> datagram) {
  return datagram.size() == 1;
}

void RelayServer::handle(std::span<const std::uint8_t> datagram, const PeerAddress& sender) {
  sweep();
  if (!is_frame(datagram)) {
    handle_box_message(datagram, sender);
  } else if (sender == box_ || is_registration_reply(datagram)) {
    forward_to_viewers(datagram);
  } else {
    forward_to_box(datagram, sender);
  }
}

void RelayServer::sweep() {
  gone_.clear();
  viewers_.sweep(gone_);
  for (const PeerAddress& viewer : gone_) log_.viewer_gone(viewer);
}

void RelayServer::handle_box_message(std::span<const std::uint8_t> datagram, const PeerAddress& sender) {
  const std::optional<BoxMessage> message = parse_box_message(datagram);
  if (!message) {
    ++counts_.ignored;
    log_.ignored(sender, datagram);
    return;
  }
  take_box_address(sender);
  if (const auto* alive = std::get_if<AliveMessage>(&*message)) {
    log_.alive(sender, alive->id);
    return;
  }
  log_.auth(sender, datagram, settings_.session_id);
  out_.send_to(sender, bytes_of(authok_message(settings_.session_id)));
}

// The box's address is nobody's viewer address: frames from it go to the
// viewers, never back to it.
void RelayServer::take_box_address(const PeerAddress& box) {
  box_ = box;
  if (viewers_.forget(box)) log_.viewer_gone(box);
}

void RelayServer::forward_to_viewers(std::span<const std::uint8_t> frame) {
  if (viewers_.viewers().empty()) ++counts_.dropped;
  for (const ViewerTable::Viewer& viewer : viewers_.viewers()) {
    if (out_.send_to(viewer.address, frame)) {
      ++counts_.box_to_viewers;
    } else {
      ++counts_.dropped;
    }
  }
}

void RelayServer::forward_to_box(std::span<const std::uint8_t> frame, const PeerAddress& viewer) {
  switch (viewers_.saw(viewer)) {
    case ViewerTable::Seen::Joined: log_.viewer_joined(viewer); break;
    case ViewerTable::Seen::Renewed: break;
    case ViewerTable::Seen::Refused:
      ++counts_.dropped;
      log_.viewer_refused(viewer, settings_.max_viewers);
      return;
  }
  if (!box_) {
    ++counts_.dropped;
    log_.no_box_yet(viewer);
  } else if (out_.send_to(*box_, frame)) {
    ++counts_.viewers_to_box;
  } else {
    ++counts_.dropped;
  }
}

}  // namespace qbx::relaysim
