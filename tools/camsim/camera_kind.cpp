#include "tools/camsim/camera_kind.h"

#include <array>
#include <cstddef>

namespace qbx::camsim {
namespace {

struct KindFacts {
  CameraKind kind;
  std::string_view name;
  std::uint8_t sps_header;
  std::uint8_t camera_line;
};

// Both kinds are of the one line (1) whose stream the box checks.
constexpr std::array<KindFacts, 2> kKinds = {{
    {CameraKind::kDm368, "dm368", 0x67, 1},
    {CameraKind::kAmbarella, "ambarella", 0x27, 1},
}};
static_assert(kKinds[static_cast<std::size_t>(CameraKind::kAmbarella)].kind == CameraKind::kAmbarella);

const KindFacts& facts(CameraKind kind) {
  return kKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

std::optional<CameraKind> camera_kind_named(std::string_view name) {
  for (const KindFacts& known : kKinds) {
    if (known.name == name) return known.kind;
  }
  return std::nullopt;
}

std::uint8_t sps_header_byte(CameraKind kind) {
  return facts(kind).sps_header;
}

std::uint8_t status_camera_line(CameraKind kind) {
  return facts(kind).camera_line;
}

}  // namespace qbx::camsim
