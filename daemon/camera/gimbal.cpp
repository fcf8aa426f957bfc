#include "daemon/camera/gimbal.h"

namespace qbx {

// No gimbal command kind is known yet.
void Gimbal::gimbal_command(int, std::int16_t, std::int16_t) {}

}  // namespace qbx
