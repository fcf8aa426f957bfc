// Everything a test needs from its sandbox (see tests/README.md).
#pragma once

#include "tests/support/camera_rig.h"
#include "tests/support/every.h"
#include "tests/support/process.h"
#include "tests/support/process_figures.h"
#include "tests/support/sandbox_layout.h"
#include "tests/support/shared_mapping.h"
#include "tests/support/sockets.h"
#include "tests/support/test_viewer.h"
#include "tests/support/wait.h"
