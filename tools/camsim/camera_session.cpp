/*
 * Runs one box connection as a loop. Each pass advances the camera to the steady-clock time,
 * passes card events to the folder and the log, and sends the pushes the schedule has due. It then
 * polls the socket until the next push is due or kStopCheckMs has passed, and applies the commands
 * that arrived. In refuse mode it writes the refusal text once and afterwards sends nothing, but
 * it still reads and applies commands. Once silent_after_ms has passed since connecting, pushes
 * stop while commands are still applied. Any step that returns false ends the session.
 */
#include "tools/camsim/camera_session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "tools/camsim/command_handler.h"
#include "tools/camsim/event_log.h"
#include "tools/common/stop_signals.h"

namespace qbx::camsim {
namespace {

constexpr std::string_view kRefusal = "illegal";
constexpr std::size_t kReadChunk = 1024;

}  // namespace

// The steady clock is used so that changes to the wall clock do not shift push times or the
// camera's time.
std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CameraSession::CameraSession(UniqueFd connection, const Options& options, CameraModel& camera,
                             PushBuilder& pushes, const CardFolder* card_folder)
    : connection_(std::move(connection)),
      options_(options),
      camera_(camera),
      pushes_(pushes),
      card_folder_(card_folder),
      connected_ms_(monotonic_ms()),
      schedule_(connected_ms_),
      writer_(socket_sink(connection_.get()), options.fragmenting) {}

void CameraSession::run() {
  // refuse() is false only when its write failed; a session already silent skips the write and
  // goes on.
  if (options_.refuse && !refuse()) return;
  while (!stop_requested()) {
    const std::int64_t now = monotonic_ms();
    camera_.advance(now);
    log_media_events();
    // The camera is advanced first so that the pushes report the state at now.
    if (!options_.refuse && may_send(now) && !send_due_pushes(now)) break;
    if (!wait_for_box(now)) break;
  }
}

bool CameraSession::may_send(std::int64_t now_ms) {
  // For example, with silent_after_ms 5000 the session falls silent 5 s after connecting; silent_
  // keeps the previous state so that the change is logged only once.
  const bool silent = options_.silent_after_ms && now_ms - connected_ms_ >= *options_.silent_after_ms;
  if (silent && !silent_) log_falling_silent();
  silent_ = silent;
  return !silent;
}

bool CameraSession::refuse() {
  log_refusing();
  if (!may_send(monotonic_ms())) return true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kRefusal.data());
  return writer_.write({bytes, kRefusal.size()});
}

bool CameraSession::send_due_pushes(std::int64_t now_ms) {
  for (const PushKind kind : schedule_.take_due(now_ms, camera_.settings().histogram_on)) {
    const Push push = pushes_.build(kind, camera_);
    if (options_.verbose) log_sent(push_name(kind), PacketView(push.view()));
    if (!writer_.write(push.view())) return false;
  }
  return true;
}

bool CameraSession::wait_for_box(std::int64_t now_ms) {
  // No push is due when silent or refusing, so the wait is just the stop-check period. Otherwise
  // it is clamped to 0..kStopCheckMs: a push overdue by 20 ms gives 0 and poll returns at once,
  // and one due in 5 s still wakes early enough to see a stop.
  const std::int64_t until_due = silent_ || options_.refuse ? kStopCheckMs : schedule_.next_due_ms() - now_ms;
  pollfd box{connection_.get(), POLLIN, 0};
  const int ready = ::poll(&box, 1, static_cast<int>(std::clamp<std::int64_t>(until_due, 0, kStopCheckMs)));
  // An interrupted poll keeps the session; any other poll error ends it.
  if (ready < 0) return errno == EINTR;
  return ready == 0 || read_from_box(monotonic_ms());
}

bool CameraSession::read_from_box(std::int64_t now_ms) {
  std::uint8_t chunk[kReadChunk];
  const ssize_t size = ::recv(connection_.get(), chunk, sizeof chunk, 0);
  // recv returns 0 when the box closed the connection and a negative value on other errors; both
  // end the session.
  if (size < 0 && errno == EINTR) return true;
  if (size <= 0) return false;
  // Commands act at the time of the last advance, and events already due are logged before the
  // ones the commands cause.
  camera_.advance(now_ms);
  log_media_events();
  // reader_ keeps partial packets across chunks and calls back once for each complete packet;
  // every packet is logged, but only good ones are applied.
  reader_.add({chunk, static_cast<std::size_t>(size)}, [this](PacketCheck check, const PacketView& packet) {
    log_received(check, packet);
    if (check == PacketCheck::Good) apply_command(packet, camera_);
  });
  // The applied commands may have written or deleted files.
  log_media_events();
  return true;
}

void CameraSession::log_media_events() {
  for (const MediaEvent& event : camera_.take_media_events()) {
    if (card_folder_ != nullptr) card_folder_->apply(event);
    log_media(event);
  }
}

}  // namespace qbx::camsim
