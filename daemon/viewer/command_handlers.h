// Where the commands that arrive from viewers and sibling processes go.
#pragma once

#include <cstdint>

namespace qbx {

// Where a viewer's JSON command waits and runs. Slow commands hold their
// thread for seconds on purpose and change no setting; the rest are quick.
enum class CommandLane : std::uint8_t { Quick, Slow };

class CommandHandlers {
 public:
  virtual ~CommandHandlers() = default;

  // A raw camera test frame: '[' and comma-separated hexadecimal fields.
  virtual void send_test_packet(const char* frame_text) = 0;
  virtual void gimbal_command(int kind, std::int16_t first, std::int16_t second) = 0;
  // A JSON command: the system and parameter handler first, then the camera
  // command handler, each acting on what it knows.
  virtual void handle_json_command(const char* text) = 0;
  // The lane of a JSON command, asked as it arrives, before it waits.
  virtual CommandLane json_command_lane(const char* text) = 0;
};

}  // namespace qbx
