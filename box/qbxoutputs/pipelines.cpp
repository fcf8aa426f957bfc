#include "box/qbxoutputs/pipelines.h"

#include <initializer_list>

#include "box/qbxoutputs/loopback_ports.h"

namespace qbx::outputs {
namespace {

// Bursts of the camera's chunks wait in the socket while the pipeline is
// busy, rather than being lost.
constexpr const char* kVideoSocketBuffer = "buffer-size=2097152";
constexpr const char* kH264Input = "caps=video/x-h264,stream-format=byte-stream";
constexpr const char* kAdtsInput = "caps=audio/mpeg,mpegversion=4,stream-format=adts";
constexpr const char* kMixedAudio = "audio/x-raw,rate=48000,channels=2";
// Transcoded pictures: a key frame every second at the camera's 30 pictures
// a second, so that a viewer joining has one soon.
constexpr int kKeyFrameInterval = 30;

void append(Argv& argv, std::initializer_list<std::string> tokens) {
  argv.insert(argv.end(), tokens);
}

std::string port_property(std::uint16_t port) {
  return "port=" + std::to_string(port);
}

std::string quoted(const std::string& name, const std::string& value) {
  return name + "=\"" + value + "\"";
}

Argv launch() {
  return {kGstLaunch, "-q"};
}

void add_video_branch(Argv& argv, std::uint16_t port) {
  append(argv, {"udpsrc", "address=127.0.0.1", port_property(port), kVideoSocketBuffer, kH264Input, "!",
                "h264parse", "config-interval=-1", "!", "queue", "!", "mux."});
}

// The silence keeps the mixer's output going whatever reaches the port; a
// bounded, leaky queue keeps stale audio from piling up while no video
// lets the muxer take it.
void add_audio_branch(Argv& argv, std::uint16_t port, const AudioTrack& audio) {
  if (!audio.present) return;
  append(argv, {"udpsrc", "address=127.0.0.1", port_property(port), kAdtsInput, "!", "aacparse", "!",
                "avdec_aac", "!", "audioconvert", "!", "audioresample", "!", "queue", "!", "mix."});
  append(argv, {"audiotestsrc", "is-live=true", "wave=silence", "!", kMixedAudio, "!", "queue", "!", "mix."});
  append(argv, {"audiomixer",
                "name=mix",
                "latency=100000000",
                "!",
                kMixedAudio,
                "!",
                "audioconvert",
                "!",
                "avenc_aac",
                "bitrate=" + std::to_string(audio.bitrate),
                "!",
                "aacparse",
                "!",
                "queue",
                "max-size-buffers=0",
                "max-size-bytes=0",
                "max-size-time=500000000",
                "leaky=downstream",
                "!",
                "mux."});
}

}  // namespace

Argv rtmp_pipeline(const std::string& url, const AudioTrack& audio) {
  Argv argv = launch();
  add_video_branch(argv, loopback_port::kRtmpVideo);
  add_audio_branch(argv, loopback_port::kRtmpAudio, audio);
  append(argv, {"flvmux", "name=mux", "streamable=true", "!", "rtmp2sink", quoted("location", url)});
  return argv;
}

Argv udp_mpegts_pipeline(const std::vector<UdpClient>& clients, const AudioTrack& audio) {
  std::string list;
  for (const UdpClient& client : clients) {
    if (!list.empty()) list += ',';
    list += client.address + ':' + std::to_string(client.port);
  }
  Argv argv = launch();
  add_video_branch(argv, loopback_port::kMpegtsVideo);
  add_audio_branch(argv, loopback_port::kMpegtsAudio, audio);
  append(argv, {"mpegtsmux", "name=mux", "alignment=7", "!", "multiudpsink", quoted("clients", list)});
  return argv;
}

// A client that falls 1 MB behind starts again at the latest key frame;
// one 4 MB behind is dropped, so a stalled client holds no more than that.
Argv tcp_mpegts_pipeline(std::uint16_t port, const AudioTrack& audio) {
  Argv argv = launch();
  add_video_branch(argv, loopback_port::kTcpVideo);
  add_audio_branch(argv, loopback_port::kTcpAudio, audio);
  append(argv, {"mpegtsmux", "name=mux", "alignment=7", "!", "tcpserversink", "host=0.0.0.0",
                port_property(port), "sync-method=latest-keyframe", "unit-format=bytes",
                "units-soft-max=1000000", "units-max=4000000", "recover-policy=keyframe"});
  return argv;
}

Argv transcoder_pipeline(const H264Codecs& codecs, const VideoFormat& format) {
  Argv argv = launch();
  append(argv, {"udpsrc", "address=127.0.0.1", port_property(loopback_port::kTranscoderInput),
                kVideoSocketBuffer, kH264Input, "!", "h264parse", "!", "queue", "!", codecs.decoder, "!",
                "videoscale", "!", "videoconvert", "!",
                "video/x-raw,format=I420,width=" + std::to_string(format.width) +
                    ",height=" + std::to_string(format.height) + ",pixel-aspect-ratio=1/1",
                "!"});
  if (codecs.hardware_encoder) {
    append(argv, {codecs.encoder,
                  quoted("extra-controls", "encode,video_bitrate=" + std::to_string(format.bitrate) +
                                               ",h264_i_frame_period=" + std::to_string(kKeyFrameInterval) +
                                               ",repeat_sequence_header=1"),
                  "!", "video/x-h264,level=(string)4"});
  } else {
    append(argv, {codecs.encoder, "bitrate=" + std::to_string(format.bitrate / 1000), "tune=zerolatency",
                  "speed-preset=veryfast", "key-int-max=" + std::to_string(kKeyFrameInterval), "!",
                  "video/x-h264,profile=main"});
  }
  append(argv,
         {"!", "h264parse", "config-interval=-1", "!", "video/x-h264,stream-format=byte-stream,alignment=au",
          "!", "fdsink", "fd=" + std::to_string(kTranscodedStreamFd), "sync=false"});
  return argv;
}

}  // namespace qbx::outputs
