#include "daemon/media/video_input.h"

#include "common/relaxed.h"

namespace qbx {

bool VideoInput::relay_chunk(const std::uint8_t* data, std::size_t length) {
  const ConfigRecord& config = records_.config_record();
  if (load_relaxed(config.camera_disabled)) return false;
  watchdog_.video_arrived();
  fan_out_.route_video(data, length);
  if (!load_relaxed(config.disable_video_stream) && viewers_.local_video_enabled()) {
    fan_out_.send_local_video(data, length);
  }
  return true;
}

}  // namespace qbx
