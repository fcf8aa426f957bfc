/*
 * Mirrors the simulated card on disk. open makes ROOT/DCIM/100MEDIA and ROOT/DCIM/MISC, deletes
 * regular files in 100MEDIA whose names match the card's pattern, and returns a CardFolder holding
 * the normalized absolute root. apply then writes or deletes one file for each MediaEvent. Every
 * failure is reported through log_failure with its error code; open then returns nothing, while
 * apply goes on.
 */
#include "tools/camsim/card_folder.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>

#include "tools/camsim/event_log.h"

namespace qbx::camsim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMediaFolder = "DCIM/100MEDIA";
constexpr const char* kOtherFolder = "DCIM/MISC";

// Empty text counts as all in range.
bool all_in(std::string_view text, char first, char last) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return c >= first && c <= last; });
}

// "DJI_0001.MOV", as the card names its files.
bool is_card_file_name(std::string_view name) {
  // "DJI_0001.MOV" passes, while "DJI_0001.mov" (lowercase extension) and "DJI_001.MOV" (11
  // characters) do not.
  return name.size() == 12 && name.substr(0, 4) == "DJI_" && all_in(name.substr(4, 4), '0', '9') &&
         name[8] == '.' && all_in(name.substr(9), 'A', 'Z');
}

bool make_folder(const fs::path& folder) {
  std::error_code error;
  // An existing folder is not an error.
  fs::create_directories(folder, error);
  if (!error) return true;
  log_failure("cannot make the card folder " + folder.string(), error.value());
  return false;
}

bool remove_left_over_files(const fs::path& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    // Files with other names, and directories, stay; the error may come from is_regular_file or
    // from remove.
    if (is_card_file_name(entry.path().filename().string()) && entry.is_regular_file(error))
      fs::remove(entry.path(), error);
    // The first failure stops the scan.
    if (error) break;
  }
  if (!error) return true;
  log_failure("cannot empty the card folder " + folder.string(), error.value());
  return false;
}

}  // namespace

std::optional<CardFolder> CardFolder::open(const std::string& root) {
  std::error_code error;
  // A relative root is resolved against the current directory now, so later file paths do not
  // depend on it.
  const fs::path absolute_root = fs::absolute(root, error);
  if (error) {
    log_failure("cannot find the card folder " + root, error.value());
    return std::nullopt;
  }
  const fs::path media = absolute_root / kMediaFolder;
  // Left-over files are removed only after both folders exist.
  if (!make_folder(media) || !make_folder(absolute_root / kOtherFolder) || !remove_left_over_files(media))
    return std::nullopt;
  return CardFolder(absolute_root.lexically_normal());
}

// The content only has to be there to be fetched; a line that names the file
// shows in a download which file it came from.
void CardFolder::apply(const MediaEvent& event) const {
  // The event's name is joined under ROOT/DCIM, so any subfolder comes from the name itself.
  const fs::path file = root_ / "DCIM" / event.name;
  if (event.kind == MediaEvent::Kind::Deleted) {
    std::error_code error;
    fs::remove(file, error);
    if (error) log_failure("cannot delete " + file.string(), error.value());
    return;
  }
  // trunc replaces the contents if a file of that name is already there.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "camsim " << event.name << "\n";
  out.close();
  // Checking after close() covers a failed open as well as a failed final write.
  if (!out) log_failure("cannot write " + file.string(), errno);
}

}  // namespace qbx::camsim
