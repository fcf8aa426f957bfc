#include "tools/camsim/video_access_units.h"

namespace qbx::camsim {
namespace {

constexpr std::uint8_t kTypeMask = 0x1F;
constexpr std::uint8_t kNonIdrSlice = 1;
constexpr std::uint8_t kIdrSlice = 5;
constexpr std::uint8_t kSei = 6;
constexpr std::uint8_t kSequenceParameterSet = 7;
constexpr std::uint8_t kPictureParameterSet = 8;
constexpr std::uint8_t kDelimiter = 9;
// An access unit delimiter for any kind of picture.
constexpr std::uint8_t kDelimiterUnit[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};

bool three_byte_start_code(std::span<const std::uint8_t> stream, std::size_t at) {
  return at + 3 <= stream.size() && stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1;
}

std::uint8_t nal_type(std::span<const std::uint8_t> stream, const NalUnit& unit) {
  return static_cast<std::uint8_t>(stream[unit.header] & kTypeMask);
}

bool is_slice(std::uint8_t type) {
  return type == kNonIdrSlice || type == kIdrSlice;
}

// first_mb_in_slice is the slice header's first Exp-Golomb number; 0 is the
// single bit 1.
bool starts_a_picture(std::span<const std::uint8_t> stream, const NalUnit& unit) {
  return unit.header + 1 < unit.end && (stream[unit.header + 1] & 0x80) != 0;
}

bool begins_access_unit(std::span<const std::uint8_t> stream, const NalUnit& unit, bool after_slice) {
  if (!after_slice) return false;
  const std::uint8_t type = nal_type(stream, unit);
  if (is_slice(type)) return starts_a_picture(stream, unit);
  return type == kDelimiter || type == kSequenceParameterSet || type == kPictureParameterSet || type == kSei;
}

}  // namespace

std::vector<NalUnit> split_nal_units(std::span<const std::uint8_t> stream) {
  std::vector<NalUnit> units;
  for (std::size_t at = 0; at < stream.size(); ++at) {
    if (!three_byte_start_code(stream, at)) continue;
    const std::size_t start = at > 0 && stream[at - 1] == 0 ? at - 1 : at;
    if (!units.empty()) units.back().end = start;
    units.push_back(NalUnit{start, at + 3, stream.size()});
    at += 2;
  }
  // A start code at the very end heads no NAL unit.
  if (!units.empty() && units.back().header >= stream.size()) units.pop_back();
  return units;
}

std::vector<VideoBytes> split_access_units(std::span<const std::uint8_t> stream) {
  std::vector<VideoBytes> access_units;
  bool after_slice = false;
  for (const NalUnit& unit : split_nal_units(stream)) {
    if (access_units.empty() || begins_access_unit(stream, unit, after_slice)) access_units.emplace_back();
    access_units.back().insert(access_units.back().end(),
                               stream.begin() + static_cast<std::ptrdiff_t>(unit.start),
                               stream.begin() + static_cast<std::ptrdiff_t>(unit.end));
    after_slice = is_slice(nal_type(stream, unit));
  }
  return access_units;
}

VideoBytes shape_access_unit(std::span<const std::uint8_t> access_unit, CameraKind kind, bool delimiter) {
  VideoBytes shaped;
  shaped.reserve(access_unit.size() + sizeof kDelimiterUnit);
  if (delimiter) shaped.assign(std::begin(kDelimiterUnit), std::end(kDelimiterUnit));
  const std::size_t offset = shaped.size();
  shaped.insert(shaped.end(), access_unit.begin(), access_unit.end());
  for (const NalUnit& unit : split_nal_units(access_unit)) {
    if (nal_type(access_unit, unit) == kSequenceParameterSet)
      shaped[offset + unit.header] = sps_header_byte(kind);
  }
  return shaped;
}

}  // namespace qbx::camsim
