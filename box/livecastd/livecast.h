// What livecastd does, once a second: it follows rtsp_enabled in the
// daemon's "/config_mem" and serves while it is on, nothing while it is off.
// The daemon publishes the record every 3 s, after it has killed livecastd
// for a changed setting: a fresh start may still read the old value, so
// livecastd keeps looking rather than trusting its first read.
#pragma once

#include "box/livecastd/rtsp_service.h"
#include "common/service_notify.h"
#include "common/shared_records.h"

namespace qbx::livecastd {

class Livecast {
 public:
  Livecast(RtspService& service, ServiceNotifier& notifier) : service_(service), notifier_(notifier) {}
  Livecast(const Livecast&) = delete;
  Livecast& operator=(const Livecast&) = delete;

  void look_at_settings();

 private:
  enum class State { Starting, WaitingForRecord, Off, Serving, CannotListen };

  void follow(bool rtsp_enabled);
  // Logs the state it enters, once.
  void enter(State state, const char* reason = "");

  RtspService& service_;
  ServiceNotifier& notifier_;
  const ConfigRecord* record_ = nullptr;
  State state_ = State::Starting;
};

}  // namespace qbx::livecastd
