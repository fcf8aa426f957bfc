// Tests of route pinning: the ip tool's calls recorded like the sandbox's
// stand-ins record theirs, while the real tool still runs.
#pragma once

#include <string>
#include <vector>

namespace qbx::test {

// Puts a wrapper for ip first on PATH that records each call (stub_calls("ip"))
// and then runs the real tool, so that routes really change.
void record_ip_calls();
// Runs the ip tool with `arguments`; its standard output.
std::string run_ip(const std::vector<std::string>& arguments);

}  // namespace qbx::test
