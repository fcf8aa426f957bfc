// The H.264 Annex B stream that camsim's video side sends, cut into access
// units (one picture each, with the parameter sets or delimiter in front of
// it) and shaped into the camera kind asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/camsim/camera_kind.h"

namespace qbx::camsim {

using VideoBytes = std::vector<std::uint8_t>;

struct NalUnit {
  std::size_t start;   // the first byte of its start code (3 or 4 bytes)
  std::size_t header;  // its NAL header byte
  std::size_t end;     // one past its last byte
};

// The NAL units of an Annex B stream, in order; bytes before the first start
// code belong to none.
std::vector<NalUnit> split_nal_units(std::span<const std::uint8_t> stream);

// The stream's access units. A new one begins at a delimiter, parameter set
// or SEI that follows a picture's slices, and at a slice that starts a new
// picture (its first macroblock is 0) right after another picture's slices.
std::vector<VideoBytes> split_access_units(std::span<const std::uint8_t> stream);

// The access unit as the camera kind sends it: every sequence parameter set
// gets the kind's NAL header byte (0x67 or 0x27; the rest of the stream is
// the same, so decoders take both), and with `delimiter` an access unit
// delimiter goes in front.
VideoBytes shape_access_unit(std::span<const std::uint8_t> access_unit, CameraKind kind, bool delimiter);

}  // namespace qbx::camsim
