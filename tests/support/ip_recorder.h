// Tests of route pinning: the ip tool's calls recorded like the sandbox's
// stand-ins record theirs, while the real tool still runs.
#pragma once

#include <string>
#include <vector>

namespace qbx::test {

// Puts a wrapper for ip first on PATH that runs the real tool, so that
// routes really change, and then records the call (stub_calls("ip")): a
// recorded call is a finished one.
void record_ip_calls();
// Runs the real ip tool with `arguments`, never recorded; its standard
// output.
std::string run_ip(const std::vector<std::string>& arguments);

}  // namespace qbx::test
