// The settings of the box's streaming outputs and transcoder, as the daemon
// publishes them in "/config_mem": one copy taken at a time, compared with
// the last one to see what changed.
#pragma once

#include <cstdint>
#include <string>

#include "common/shared_records.h"

namespace qbx::outputs {

struct OutputSettings {
  bool rtmp_enabled = false;
  std::string rtmp_url;
  bool mpegts_enabled = false;
  std::string mpegts_clients;
  bool tcp_enabled = false;
  std::int32_t tcp_port = 0;
  bool transcode_enabled = false;
  std::int32_t video_bitrate = 0;
  std::int32_t video_width = 0;
  std::int32_t video_height = 0;
  bool audio_enabled = false;
  std::int32_t audio_bitrate = 0;

  bool operator==(const OutputSettings&) const = default;
};

// The daemon rewrites the record live; each field is read whole.
OutputSettings read_output_settings(const ConfigRecord& record);

}  // namespace qbx::outputs
