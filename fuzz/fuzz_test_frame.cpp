// A viewer's raw camera test frame ('[' and comma-separated hexadecimal
// fields), as a text, with the data link up and down: the fields are read
// and the packet printed and sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "daemon/camera/camera_link.h"
#include "fuzz/daemon_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = "[" + std::string(reinterpret_cast<const char*>(data), size);
  qbx::fuzz::DaemonRig rig;
  rig.link.send_test_packet(text.c_str());
  rig.link.set_data_link_up(true);
  rig.link.send_test_packet(text.c_str());
  return 0;
}
