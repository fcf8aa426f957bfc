#include "tools/relaysim/event_log.h"

#include <cstring>
#include <string>

#include "common/printable_text.h"

namespace qbx::relaysim {
namespace {

PrintableText printable_bytes(std::span<const std::uint8_t> bytes) {
  return printable(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void EventLog::listening(const PeerAddress& local) {
  out_line("listening on %s\n", peer_text(local).c_str());
}

void EventLog::auth(const PeerAddress& box, std::span<const std::uint8_t> text, std::uint32_t session_id) {
  if (!box_lines_.allow(LogStream::Output)) return;
  const std::string from = peer_text(box);
  out_line("auth from %s: %s\n", from.c_str(), printable_bytes(text).c_str());
  out_line("authok to %s id %u\n", from.c_str(), unsigned{session_id});
}

void EventLog::alive(const PeerAddress& box, std::string_view id) {
  out_line(box_lines_, "alive from %s id %s\n", peer_text(box).c_str(), printable(id).c_str());
}

void EventLog::viewer_joined(const PeerAddress& viewer) {
  out_line(viewer_lines_, "viewer %s joined\n", peer_text(viewer).c_str());
}

void EventLog::viewer_gone(const PeerAddress& viewer) {
  out_line(viewer_lines_, "viewer %s gone\n", peer_text(viewer).c_str());
}

void EventLog::viewer_refused(const PeerAddress& viewer, std::size_t capacity) {
  out_line(junk_lines_, "viewer %s refused: %zu viewers already\n", peer_text(viewer).c_str(), capacity);
}

void EventLog::no_box_yet(const PeerAddress& viewer) {
  out_line(junk_lines_, "dropped a frame of viewer %s: no box yet\n", peer_text(viewer).c_str());
}

void EventLog::ignored(const PeerAddress& sender, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    out_line(junk_lines_, "ignored an empty datagram from %s\n", peer_text(sender).c_str());
    return;
  }
  out_line(junk_lines_, "ignored %zu bytes from %s: %s\n", bytes.size(), peer_text(sender).c_str(),
           printable_bytes(bytes).c_str());
}

void EventLog::summary(const RelayCounts& counts) {
  out_line("summary: box_to_viewers=%lld viewers_to_box=%lld ignored=%lld dropped=%lld\n",
           static_cast<long long>(counts.box_to_viewers), static_cast<long long>(counts.viewers_to_box),
           static_cast<long long>(counts.ignored), static_cast<long long>(counts.dropped));
}

void EventLog::failure(std::string_view what, int error_number) {
  log_line("relaysim: %.*s: %s\n", static_cast<int>(what.size()), what.data(), std::strerror(error_number));
}

}  // namespace qbx::relaysim
