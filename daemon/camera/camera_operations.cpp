#include "daemon/camera/camera_operations.h"
