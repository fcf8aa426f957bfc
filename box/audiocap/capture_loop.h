// What audiocap does until it is stopped: it waits for the daemon's
// configuration record, captures while audio_enabled is set there, and
// without a sound card waits and tries again, saying so once.
#pragma once

#include <chrono>

#include "box/audiocap/capture_options.h"
#include "box/audiocap/capture_pipeline.h"
#include "box/audiocap/stop_signals.h"
#include "common/service_notify.h"
#include "common/shared_records.h"

namespace qbx::audiocap {

// How often the record is read, the stop signals are looked at and the
// watchdog hears from us.
inline constexpr std::chrono::milliseconds kPollPeriod{1000};
// How long a missing or failed sound card is left alone before the next try.
inline constexpr int kRetryPolls = 5;

class CaptureLoop {
 public:
  CaptureLoop(const CaptureOptions& options, StopSignals& stop, ServiceNotifier& service)
      : options_(options), stop_(stop), service_(service) {}

  // Until a stop signal.
  void run();

 private:
  // nullptr when stopped first.
  const ConfigRecord* wait_for_record();
  // Captures while audio stays on; false when the capture could not start
  // or broke off.
  bool capture(const ConfigRecord& record);
  void report(const CaptureTrouble& trouble);
  void wait_before_retry();
  const char* source_name() const;
  // One poll period; false once stopped.
  bool poll();

  const CaptureOptions& options_;
  StopSignals& stop_;
  ServiceNotifier& service_;
  // The trouble of this spell without a card is told; quiet until a
  // capture runs again.
  bool trouble_told_ = false;
  bool off_told_ = false;
};

}  // namespace qbx::audiocap
