#include "box/livecastd/livecast.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "common/relaxed.h"

namespace qbx::livecastd {

void Livecast::look_at_settings() {
  if (record_ == nullptr) record_ = attach_config_record();
  if (record_ == nullptr) {
    enter(State::WaitingForRecord);
  } else {
    follow(load_relaxed(record_->rtsp_enabled));
    notifier_.ready();
  }
  notifier_.alive();
}

void Livecast::follow(bool rtsp_enabled) {
  if (!rtsp_enabled) {
    service_.stop();
    enter(State::Off);
    return;
  }
  if (service_.serving()) return;
  if (const std::optional<std::string> reason = service_.start()) {
    enter(State::CannotListen, reason->c_str());
  } else {
    enter(State::Serving);
  }
}

void Livecast::enter(State state, const char* reason) {
  if (state == state_) return;
  state_ = state;
  switch (state) {
    case State::Starting: break;
    case State::WaitingForRecord: log_line("livecastd: waiting for the daemon's /config_mem\n"); break;
    case State::Off: log_line("livecastd: rtsp_enabled is off: serving nothing\n"); break;
    case State::Serving:
      log_line("livecastd: serving rtsp://0.0.0.0:%d%s, video from udp 127.0.0.1:%d\n", kRtspPort, kMountPath,
               kVideoPort);
      break;
    case State::CannotListen:
      log_line("livecastd: cannot listen on port %d (%s): trying again every second\n", kRtspPort, reason);
      break;
  }
}

}  // namespace qbx::livecastd
