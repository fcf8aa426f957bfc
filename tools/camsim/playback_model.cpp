#include "tools/camsim/playback_model.h"

#include <algorithm>

namespace qbx::camsim {
namespace {

using Button = Playback::Button;

// Where each playback button sits in the button bytes. Enter is bits 0 and
// 1 of byte 0 together, Exit bit 0 alone; the choose-all button says by the
// dial byte whether it chooses all or none.
struct ButtonBit {
  std::size_t byte;
  std::uint8_t mask;
  Button button;
};
constexpr ButtonBit kButtonBits[] = {
    {2, 0x01, Button::Cancel}, {2, 0x02, Button::Play}, {2, 0x04, Button::Select}, {2, 0x20, Button::Next},
    {2, 0x40, Button::Prev},   {3, 0x01, Button::Back}, {3, 0x08, Button::List},
};
constexpr std::uint8_t kEnterBits = 0x03;
constexpr std::uint8_t kExitBit = 0x01;
constexpr std::uint8_t kChooseAllBit = 0x20;  // byte 3
constexpr std::uint8_t kDialAll = 0xFD;
constexpr std::uint8_t kDialNone = 0xFC;

std::vector<Button> buttons_of(const ButtonBytes& pressed, std::uint8_t dial) {
  std::vector<Button> buttons;
  if ((pressed[0] & kEnterBits) == kEnterBits) {
    buttons.push_back(Button::Enter);
  } else if ((pressed[0] & kExitBit) != 0) {
    buttons.push_back(Button::Exit);
  }
  for (const ButtonBit& bit : kButtonBits) {
    if ((pressed[bit.byte] & bit.mask) != 0) buttons.push_back(bit.button);
  }
  if ((pressed[3] & kChooseAllBit) != 0 && dial == kDialAll) buttons.push_back(Button::ChooseAll);
  if ((pressed[3] & kChooseAllBit) != 0 && dial == kDialNone) buttons.push_back(Button::ChooseNone);
  return buttons;
}

bool is_video(const MediaCard& card, std::size_t index) {
  return index < card.files().size() && card.files()[index].kind == MediaKind::Video;
}

}  // namespace

void Playback::press(const ButtonBytes& pressed, std::uint8_t dial, MediaCard& card, std::int64_t now_ms) {
  for (const Button button : buttons_of(pressed, dial)) act(button, card, now_ms);
}

void Playback::act(Button button, MediaCard& card, std::int64_t now_ms) {
  if (screen_ == PlaybackScreen::Off) {
    if (button != Button::Enter) return;
    screen_ = PlaybackScreen::Browsing;
    current_ = card.files().empty() ? 0 : card.files().size() - 1;  // the newest file
    chosen_.clear();
    return;
  }
  if (button == Button::Exit) {
    leave();
    return;
  }
  switch (screen_) {
    case PlaybackScreen::Browsing: return browsing(button, card, now_ms);
    case PlaybackScreen::List: return list(button, card);
    case PlaybackScreen::Choosing: return choosing(button, card);
    case PlaybackScreen::ConfirmDelete: return confirming(button, card);
    case PlaybackScreen::Playing:
      if (button == Button::Play || button == Button::Back || button == Button::Cancel)
        screen_ = PlaybackScreen::Browsing;
      return;
    case PlaybackScreen::Off: return;
  }
}

void Playback::browsing(Button button, const MediaCard& card, std::int64_t now_ms) {
  const std::size_t files = card.files().size();
  switch (button) {
    case Button::Next: return step(1, files);
    case Button::Prev: return step(-1, files);
    case Button::List: screen_ = PlaybackScreen::List; return;
    case Button::Back: leave(); return;
    case Button::Play:
      if (!is_video(card, current_)) return;
      screen_ = PlaybackScreen::Playing;
      playing_since_ms_ = now_ms;
      return;
    case Button::Select:
      if (files > 0) confirm_deletion({current_}, PlaybackScreen::Browsing);
      return;
    default: return;
  }
}

void Playback::list(Button button, const MediaCard& card) {
  const std::size_t files = card.files().size();
  switch (button) {
    case Button::Next: return step(1, files);
    case Button::Prev: return step(-1, files);
    case Button::List:
    case Button::Back:
    case Button::Play: screen_ = PlaybackScreen::Browsing; return;
    case Button::Select:
      if (files > 0) screen_ = PlaybackScreen::Choosing;
      return;
    default: return;
  }
}

// Play chooses the file under the cursor or lets it go again.
void Playback::choosing(Button button, const MediaCard& card) {
  const std::size_t files = card.files().size();
  switch (button) {
    case Button::Next: return step(1, files);
    case Button::Prev: return step(-1, files);
    case Button::Play: {
      const auto chosen = std::find(chosen_.begin(), chosen_.end(), current_);
      if (chosen != chosen_.end()) {
        chosen_.erase(chosen);
      } else if (current_ < files) {
        chosen_.push_back(current_);
      }
      return;
    }
    case Button::ChooseAll:
      chosen_.resize(files);
      for (std::size_t i = 0; i < files; ++i) chosen_[i] = i;
      return;
    case Button::ChooseNone: chosen_.clear(); return;
    case Button::Select:
      if (!chosen_.empty()) confirm_deletion(chosen_, PlaybackScreen::Choosing);
      return;
    case Button::Cancel:
    case Button::Back:
      chosen_.clear();
      screen_ = PlaybackScreen::List;
      return;
    default: return;
  }
}

// Play (OK) deletes and goes back to the files; Cancel and Back keep them
// and go back to where the deletion was asked for.
void Playback::confirming(Button button, MediaCard& card) {
  if (button == Button::Play) {
    card.remove(to_delete_);
    chosen_.clear();
    const std::size_t files = card.files().size();
    current_ = files == 0 ? 0 : std::min(current_, files - 1);
    screen_ = asked_from_ == PlaybackScreen::Choosing ? PlaybackScreen::List : PlaybackScreen::Browsing;
  } else if (button == Button::Cancel || button == Button::Back) {
    screen_ = asked_from_;
  }
}

void Playback::confirm_deletion(std::vector<std::size_t> files, PlaybackScreen back_to) {
  to_delete_ = std::move(files);
  asked_from_ = back_to;
  screen_ = PlaybackScreen::ConfirmDelete;
}

void Playback::step(int direction, std::size_t files) {
  if (files == 0) return;
  current_ = direction > 0 ? (current_ + 1) % files : (current_ + files - 1) % files;
}

void Playback::advance(std::int64_t now_ms, const MediaCard& card) {
  if (screen_ != PlaybackScreen::Playing) return;
  const std::size_t index = current_;
  if (index >= card.files().size() || played_seconds(now_ms) >= card.files()[index].seconds)
    screen_ = PlaybackScreen::Browsing;
}

std::uint32_t Playback::played_seconds(std::int64_t now_ms) const {
  if (screen_ != PlaybackScreen::Playing) return 0;
  return static_cast<std::uint32_t>(std::max<std::int64_t>(0, now_ms - playing_since_ms_) / 1000);
}

}  // namespace qbx::camsim
