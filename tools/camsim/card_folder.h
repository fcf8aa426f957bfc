// The camera's card as a folder tree, as the camera's FTP server shows it:
// ROOT/DCIM/100MEDIA holds a small file for each file on the simulated card
// and ROOT/DCIM/MISC stays empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/camsim/media_card.h"

namespace qbx::camsim {

class CardFolder {
 public:
  // Makes the folders (ROOT made absolute) and removes the card's files
  // that an earlier run left there, since the simulated card starts empty;
  // other files stay. Nothing, after a line on standard error, when it
  // cannot.
  static std::optional<CardFolder> open(const std::string& root);

  const std::filesystem::path& root() const { return root_; }
  // Writes or removes the event's file; a failure costs a line on standard
  // error and nothing else.
  void apply(const MediaEvent& event) const;

 private:
  explicit CardFolder(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path root_;
};

}  // namespace qbx::camsim
