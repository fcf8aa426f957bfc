// The viewer command "playback". The camera offers no packet for its
// playback screens, so the box plays the handle: each command is a fixed
// sequence of button presses and releases, timed as a hand would press
// them.
#pragma once

#include "common/command_pause.h"
#include "daemon/camera/camera_link.h"
#include "daemon/state/records.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

struct ButtonSequence;

class PlaybackCommands {
 public:
  PlaybackCommands(CameraLink& link, Records& records, const CommandPause& pause)
      : link_(link), records_(records), pause_(pause) {}
  PlaybackCommands(const PlaybackCommands&) = delete;
  PlaybackCommands& operator=(const PlaybackCommands&) = delete;

  // Blocks the calling thread for the whole sequence (up to about 4.2 s).
  void playback(const JsonCommand& command);

 private:
  void delete_files();
  void run(const ButtonSequence& sequence);
  bool delete_confirmation_shown() const;

  CameraLink& link_;
  Records& records_;
  const CommandPause& pause_;
};

}  // namespace qbx
