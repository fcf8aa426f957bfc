#include "daemon/camera/gimbal.h"

namespace qbx {

void Gimbal::gimbal_command(int, std::int16_t, std::int16_t) {}

}  // namespace qbx
