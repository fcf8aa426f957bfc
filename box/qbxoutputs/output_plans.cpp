#include "box/qbxoutputs/output_plans.h"

#include "common/printable_text.h"

namespace qbx::outputs {
namespace {

template <class T>
OutputPlan refused(const char* setting, const std::string& text, const Checked<T>& checked) {
  return OutputPlan{std::nullopt, std::string(setting) + " \"" + printable(text).c_str() +
                                      "\" refused: " + checked.reason()};
}

AudioTrack audio_track(const OutputSettings& settings) {
  return AudioTrack{settings.audio_enabled, held_audio_bitrate(settings.audio_bitrate)};
}

OutputPlan rtmp_plan(const OutputSettings& settings) {
  if (!settings.rtmp_enabled) return {};
  const Checked<std::string> url = check_rtmp_url(settings.rtmp_url);
  if (!url.ok()) return refused("rtmp_url", settings.rtmp_url, url);
  return OutputPlan{rtmp_pipeline(url.value(), audio_track(settings)), {}};
}

OutputPlan udp_mpegts_plan(const OutputSettings& settings) {
  if (!settings.mpegts_enabled) return {};
  const Checked<std::vector<UdpClient>> clients = check_mpegts_clients(settings.mpegts_clients);
  if (!clients.ok()) return refused("mpegts_clients", settings.mpegts_clients, clients);
  return OutputPlan{udp_mpegts_pipeline(clients.value(), audio_track(settings)), {}};
}

OutputPlan tcp_mpegts_plan(const OutputSettings& settings) {
  if (!settings.tcp_enabled) return {};
  const Checked<std::uint16_t> port = check_tcp_port(settings.tcp_port);
  if (!port.ok()) return refused("tcp_port", std::to_string(settings.tcp_port), port);
  return OutputPlan{tcp_mpegts_pipeline(port.value(), audio_track(settings)), {}};
}

OutputPlan transcoder_plan(const OutputSettings& settings, const H264Codecs& codecs) {
  if (!settings.transcode_enabled) return {};
  const VideoFormat format =
      held_video_format(settings.video_width, settings.video_height, settings.video_bitrate);
  return OutputPlan{transcoder_pipeline(codecs, format), {}};
}

}  // namespace

const char* output_name(Output output) {
  switch (output) {
    case Output::Rtmp: return "rtmp";
    case Output::UdpMpegts: return "udp-mpegts";
    case Output::TcpMpegts: return "tcp-mpegts";
    case Output::Transcoder: return "transcoder";
  }
  return "?";
}

OutputPlan plan_output(Output output, const OutputSettings& settings, const H264Codecs& codecs) {
  switch (output) {
    case Output::Rtmp: return rtmp_plan(settings);
    case Output::UdpMpegts: return udp_mpegts_plan(settings);
    case Output::TcpMpegts: return tcp_mpegts_plan(settings);
    case Output::Transcoder: return transcoder_plan(settings, codecs);
  }
  return {};
}

}  // namespace qbx::outputs
