// Gimbal commands: absolute angles, speeds, positions and orientation lock.
#pragma once

#include <cstdint>

#include "daemon/core/records.h"

namespace qbx {

class Gimbal {
 public:
  explicit Gimbal(Records& records) : records_(records) {}
  Gimbal(const Gimbal&) = delete;
  Gimbal& operator=(const Gimbal&) = delete;

  // A viewer's gimbal sub-command: the kind and its two values.
  void gimbal_command(int kind, std::int16_t first, std::int16_t second);

 private:
  Records& records_;
};

}  // namespace qbx
