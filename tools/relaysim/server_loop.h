// One run of relaysim: listen, handle each datagram as it comes and forget
// silent viewers, until a stop signal; then the summary.
#pragma once

#include "tools/relaysim/options.h"

namespace qbx::relaysim {

// The exit status.
int run_relaysim(const Options& options);

}  // namespace qbx::relaysim
