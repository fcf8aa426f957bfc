#include "box/audiocap/capture_loop.h"

#include "box/audiocap/aac_bitrate.h"
#include "common/log.h"
#include "common/relaxed.h"

namespace qbx::audiocap {
namespace {

bool audio_enabled(const ConfigRecord& record) {
  return load_relaxed(record.audio_enabled);
}

}  // namespace

void CaptureLoop::run() {
  service_.ready();
  const ConfigRecord* record = wait_for_record();
  if (record == nullptr) return;
  while (!stop_.stopped()) {
    if (!audio_enabled(*record)) {
      if (!off_told_) log_line("audio is off (audio_enabled 0): not capturing\n");
      off_told_ = true;
      poll();
      continue;
    }
    off_told_ = false;
    if (!capture(*record)) wait_before_retry();
  }
}

const ConfigRecord* CaptureLoop::wait_for_record() {
  bool told = false;
  for (;;) {
    if (const ConfigRecord* record = attach_config_record()) return record;
    if (!told) log_line("waiting for %s, which the daemon makes\n", kConfigRecordName);
    told = true;
    if (!poll()) return nullptr;
  }
}

bool CaptureLoop::capture(const ConfigRecord& record) {
  const std::int32_t bitrate = aac_bitrate(load_relaxed(record.audio_bitrate));
  CapturePipeline pipeline(options_, bitrate);
  if (auto trouble = pipeline.start()) {
    report(*trouble);
    return false;
  }
  // A card that opens but fails at once counts as no card: told once, not
  // at every try.
  if (!poll()) return true;
  if (auto trouble = pipeline.trouble()) {
    report(*trouble);
    return false;
  }
  log_line("capturing %s: AAC at %d bit/s, %d Hz, %d channels, ADTS to %s:%d\n", source_name(),
           static_cast<int>(bitrate), kSampleRate, kChannels, kDaemonAddress, kDaemonAudioPort);
  trouble_told_ = false;
  while (audio_enabled(record)) {
    if (!poll()) return true;
    if (auto trouble = pipeline.trouble()) {
      report(*trouble);
      return false;
    }
  }
  return true;
}

void CaptureLoop::report(const CaptureTrouble& trouble) {
  if (trouble_told_) return;
  trouble_told_ = true;
  log_line("cannot capture from %s (%s): no sound card? trying again every %d s\n", source_name(),
           trouble.reason.c_str(), static_cast<int>(kRetryPolls * kPollPeriod.count() / 1000));
}

void CaptureLoop::wait_before_retry() {
  for (int i = 0; i < kRetryPolls; ++i) {
    if (!poll()) return;
  }
}

bool CaptureLoop::poll() {
  service_.alive();
  return stop_.wait(kPollPeriod);
}

const char* CaptureLoop::source_name() const {
  return options_.test_tone ? "the test tone" : options_.device.c_str();
}

}  // namespace qbx::audiocap
