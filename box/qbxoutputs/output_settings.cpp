#include "box/qbxoutputs/output_settings.h"

#include "common/relaxed.h"
#include "common/text.h"

namespace qbx::outputs {
namespace {

template <std::size_t N>
std::string text_copy(const char (&field)[N]) {
  char copy[N];
  load_text_relaxed(field, copy);
  return std::string(text_of(copy));
}

}  // namespace

OutputSettings read_output_settings(const ConfigRecord& record) {
  OutputSettings settings;
  settings.rtmp_enabled = load_relaxed(record.rtmp_enabled);
  settings.rtmp_url = text_copy(record.rtmp_url);
  settings.mpegts_enabled = load_relaxed(record.mpegts_enabled);
  settings.mpegts_clients = text_copy(record.mpegts_clients);
  settings.tcp_enabled = load_relaxed(record.tcp_enabled);
  settings.tcp_port = load_relaxed(record.tcp_port);
  settings.transcode_enabled = load_relaxed(record.video_transcode_enabled);
  settings.video_bitrate = load_relaxed(record.video_bitrate);
  settings.video_width = load_relaxed(record.video_width);
  settings.video_height = load_relaxed(record.video_height);
  settings.audio_enabled = load_relaxed(record.audio_enabled);
  settings.audio_bitrate = load_relaxed(record.audio_bitrate);
  return settings;
}

}  // namespace qbx::outputs
