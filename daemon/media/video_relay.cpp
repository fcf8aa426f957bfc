#include "daemon/media/video_relay.h"

#include "common/log.h"

namespace qbx {

void VideoRelay::start_video_bridge() { log_line("Init video bridge\n"); }
void VideoRelay::start_transcode_input() { log_line("Init transcode\n"); }
void VideoRelay::start_audio_source() { log_line("Init audio source\n"); }
void VideoRelay::start_video_source() { log_line("Init video source\n"); }

// No video source runs yet, so there is no link to lose.
void VideoRelay::video_watchdog() {}

}  // namespace qbx
