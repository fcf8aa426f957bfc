// Replaces a file whole or not at all.
#pragma once

#include <string_view>

namespace qbx {

struct Replacement {
  enum class Outcome {
    Done,
    NotOpened,  // nothing was written
    Failed,     // the old file is still there
  };
  Outcome outcome = Outcome::Done;
  int error = 0;  // errno of the step that failed

  bool done() const { return outcome == Outcome::Done; }
};

// Writes `text` into a file beside `path`, flushes it to the disk, renames it
// over `path` and flushes the folder: a crash or a power cut at any moment
// leaves either the old file or the new one, never a part of one.
Replacement replace_file(const char* path, std::string_view text);

}  // namespace qbx
