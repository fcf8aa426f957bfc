#include "daemon/media/media_relay.h"

#include "common/log.h"
#include "common/pause.h"
#include "common/text.h"
#include "daemon/media/media_ports.h"

namespace qbx {
namespace {

constexpr long kPauseWhileCameraDisabledUs = 1'000'000;

constexpr LoopbackReceiver::Settings kVideoIn{.thread_name = "video source",
                                              .port = media_port::kVideoIn,
                                              .max_datagram = media_port::kMaxVideoChunk,
                                              .pause_after_failed_receive_us = 500'000,
                                              // Room to ride out framepump's bursts.
                                              .socket_buffer_bytes = 600000};
constexpr LoopbackReceiver::Settings kAudioIn{.thread_name = "audio source",
                                              .port = media_port::kAudioIn,
                                              .max_datagram = media_port::kMaxAudioChunk,
                                              .pause_after_failed_receive_us = 500'000};
constexpr LoopbackReceiver::Settings kTranscodedIn{.thread_name = "transcode input",
                                                   .port = media_port::kTranscodedIn,
                                                   .max_datagram = media_port::kMaxTranscodedChunk,
                                                   .pause_after_failed_receive_us = 5000};

}  // namespace

MediaRelay::MediaRelay(Records& records, CameraPresence& presence, ViewerLink& viewers, const Clock& clock)
    : records_(records),
      fan_out_(records, viewers, udp_clients_),
      watchdog_(records, presence, viewers, clock),
      video_input_(records, viewers, watchdog_, fan_out_),
      video_in_(kVideoIn,
                [this](const std::uint8_t* data, std::size_t length) { receive_video_chunk(data, length); }),
      audio_in_(kAudioIn, [this](const std::uint8_t* data,
                                 std::size_t length) { fan_out_.fan_out_audio(data, length); }),
      transcoded_in_(kTranscodedIn, [this](const std::uint8_t* data, std::size_t length) {
        fan_out_.fan_out_video(data, length);
      }) {}

void MediaRelay::start_video_bridge() {
  log_line("Init video bridge\n");
  // The viewer registry needs no clearing here: it is created empty and
  // nobody registers before the command port starts, later in the start-up.
  udp_clients_.clear();
  udp_clients_.parse_udp_clients(text_of(records_.config_record().udp_clients));
  fan_out_.open_sockets();
}

void MediaRelay::start_transcode_input() {
  log_line("Init transcode\n");
  transcoded_in_.open_socket();
  transcoded_in_.start();
}

void MediaRelay::start_audio_source() {
  log_line("Init audio source\n");
  audio_in_.open_socket();
  audio_in_.start();
}

void MediaRelay::start_video_source() {
  log_line("Init video source\n");
  video_in_.open_socket();
  watchdog_.reset();
  video_in_.start();
}

void MediaRelay::receive_video_chunk(const std::uint8_t* data, std::size_t length) {
  if (!video_input_.relay_chunk(data, length)) pause_us(kPauseWhileCameraDisabledUs);
}

}  // namespace qbx
