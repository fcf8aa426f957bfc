// What each output should run for the settings of the moment: a pipeline,
// nothing because it is switched off, or nothing because a setting cannot
// be put into a pipeline safely, with the reason.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "box/qbxoutputs/h264_codecs.h"
#include "box/qbxoutputs/output_settings.h"
#include "box/qbxoutputs/pipelines.h"

namespace qbx::outputs {

enum class Output : std::size_t { Rtmp, UdpMpegts, TcpMpegts, Transcoder };
inline constexpr std::size_t kOutputCount = 4;
inline constexpr std::array<Output, kOutputCount> kOutputs{Output::Rtmp, Output::UdpMpegts, Output::TcpMpegts,
                                                           Output::Transcoder};

// The name that leads the output's log lines.
const char* output_name(Output output);

struct OutputPlan {
  std::optional<Argv> pipeline;  // nothing: the output runs nothing
  std::string refusal;           // why not, when the output is switched on

  bool operator==(const OutputPlan&) const = default;
};

OutputPlan plan_output(Output output, const OutputSettings& settings, const H264Codecs& codecs);

}  // namespace qbx::outputs
