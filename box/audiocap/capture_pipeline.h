// One capture: the sound card (or a test tone) encoded to AAC at a bitrate
// and sent to the daemon's audio input as ADTS frames, one frame a datagram.
// A GStreamer pipeline that lives from start() until the object goes.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "box/audiocap/capture_options.h"

namespace qbx::audiocap {

inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;
inline constexpr const char* kDaemonAddress = "127.0.0.1";
inline constexpr int kDaemonAudioPort = 4001;

// Why a capture could not start or stopped, in GStreamer's words.
struct CaptureTrouble {
  std::string reason;
};

// The first element the capture needs that this GStreamer lacks, with the
// Debian package that brings it; nothing when all are there.
std::optional<std::string> missing_element(const CaptureOptions& options);

class CapturePipeline {
 public:
  CapturePipeline(const CaptureOptions& options, std::int32_t bitrate);
  CapturePipeline(const CapturePipeline&) = delete;
  CapturePipeline& operator=(const CapturePipeline&) = delete;
  // Stops the capture and closes the device.
  ~CapturePipeline();

  // Opens the device and starts sending; the trouble when it cannot (no
  // such device, the device busy or gone).
  std::optional<CaptureTrouble> start();
  // The trouble that stopped the capture since start, if any.
  std::optional<CaptureTrouble> trouble();

 private:
  struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
  };

  bool build(const CaptureOptions& options, std::int32_t bitrate);
  // Makes an element, adds it to the pipeline and links it after the one
  // added before; nullptr once any of that failed.
  GstElement* add(const char* factory);
  CaptureTrouble trouble_from(GstMessage* message) const;

  std::unique_ptr<GstElement, ObjectUnref> pipeline_;
  std::unique_ptr<GstBus, ObjectUnref> bus_;
  GstElement* last_added_ = nullptr;  // owned by the pipeline
  bool broken_ = false;
};

}  // namespace qbx::audiocap
