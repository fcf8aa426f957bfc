// What iwlist prints for a scan, read in the pieces the daemon reads it in,
// the names gathered into the list a viewer gets. The list must stay within
// its buffer, terminated, and hold whole names joined by commas.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/media/wifi_utils.h"
#include "fuzz/tool_output.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qbx::ScanResult result;  // 60 kB: kept off the stack, emptied for each input
  result = qbx::ScanResult{};
  std::string expected;
  bool any = false;
  bool closed = false;
  qbx::fuzz::for_each_piece(data, size, qbx::kScanLineSize, [&](const char* piece, std::size_t) {
    const std::optional<std::string_view> name = qbx::scan_network_name(piece);
    if (!name) return;
    require(name->empty() ||
            (name->data() >= piece && name->data() + name->size() <= piece + std::strlen(piece)));
    if (result.add_name(*name)) {
      require(!closed);
      if (any) expected += ',';
      expected += *name;
      any = true;
    } else {
      closed = true;
    }
  });
  require(result.text().size() < qbx::ScanResult::kSize);
  require(result.c_str()[result.text().size()] == '\0');
  require(result.text() == expected);
  return 0;
}
