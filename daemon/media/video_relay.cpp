#include "daemon/media/video_relay.h"

#include "common/log.h"
#include "common/text.h"

namespace qbx {

void VideoRelay::start_video_bridge() {
  log_line("Init video bridge\n");
  // The viewer registry needs no clearing here: it is created empty and
  // nobody registers before the command port starts, later in the start-up.
  udp_clients_.clear();
  parse_udp_clients(text_of(records_.config_record().udp_clients));
  fan_out_.open_sockets();
}

void VideoRelay::start_transcode_input() {
  log_line("Init transcode\n");
  transcode_input_.start();
}

void VideoRelay::start_audio_source() {
  log_line("Init audio source\n");
  audio_source_.start();
}

void VideoRelay::start_video_source() {
  log_line("Init video source\n");
  video_source_.open_socket();
  watchdog_.reset();
  video_source_.start();
}

}  // namespace qbx
