// The camera's playback screens, driven by the handle's buttons: browsing
// the card's files one by one or as a list, choosing files, asking before it
// deletes them, and playing a video.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/camsim/media_card.h"

namespace qbx::camsim {

// In the codes of the playback report.
enum class PlaybackScreen : std::uint8_t {
  Off = 0,
  Browsing = 1,
  List = 2,
  Choosing = 3,
  ConfirmDelete = 4,
  Playing = 5,
};

using ButtonBytes = std::array<std::uint8_t, 5>;

class Playback {
 public:
  // The buttons newly pressed in one button report, and its dial byte.
  void press(const ButtonBytes& pressed, std::uint8_t dial, MediaCard& card, std::int64_t now_ms);
  // A video that has played to its end goes back to browsing.
  void advance(std::int64_t now_ms, const MediaCard& card);
  void leave() { screen_ = PlaybackScreen::Off; }

  PlaybackScreen screen() const { return screen_; }
  bool on() const { return screen_ != PlaybackScreen::Off; }
  // The file shown (an index into the card's files), while there is one.
  std::size_t current() const { return current_; }
  std::size_t chosen_count() const { return chosen_.size(); }
  std::uint32_t played_seconds(std::int64_t now_ms) const;

  enum class Button : std::uint8_t {
    Enter,
    Exit,
    List,
    Back,
    Cancel,
    Next,
    Prev,
    Play,
    Select,
    ChooseAll,
    ChooseNone
  };

 private:
  void act(Button button, MediaCard& card, std::int64_t now_ms);
  void browsing(Button button, const MediaCard& card, std::int64_t now_ms);
  void list(Button button, const MediaCard& card);
  void choosing(Button button, const MediaCard& card);
  void confirming(Button button, MediaCard& card);
  void step(int direction, std::size_t files);
  void confirm_deletion(std::vector<std::size_t> files, PlaybackScreen back_to);

  PlaybackScreen screen_ = PlaybackScreen::Off;
  std::size_t current_ = 0;
  std::vector<std::size_t> chosen_;
  // While asking: the files to delete and the screen that asked.
  std::vector<std::size_t> to_delete_;
  PlaybackScreen asked_from_ = PlaybackScreen::Browsing;
  std::int64_t playing_since_ms_ = 0;
};

}  // namespace qbx::camsim
