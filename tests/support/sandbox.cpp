#include "tests/support/sandbox.h"
