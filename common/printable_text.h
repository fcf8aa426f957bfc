// A text from outside (a viewer's command, a test frame) as it may stand in
// a log line: control characters, the backslash and bytes beyond ASCII are
// written as escapes, so the text can neither end the line nor start a
// forged one, nor send the terminal an escape sequence. Printable ASCII
// stays as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace qbx {

class PrintableText {
 public:
  // At most this many characters of the escaped text; a longer one is cut
  // (never inside an escape) and ends in kCut. Two such texts and the line
  // around them stay within one log line.
  static constexpr std::size_t kMaxChars = 480;
  static constexpr std::string_view kCut = "...";

  explicit PrintableText(std::string_view text);

  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[kMaxChars + kCut.size() + 1];
  std::size_t length_ = 0;
};

// For a log call: log_line("set wb %s\n", printable(value).c_str()).
inline PrintableText printable(std::string_view text) {
  return PrintableText(text);
}

}  // namespace qbx
