// A viewer's JSON command: its string members ("cmd", "param", "value1",
// ...) and the conversions of their texts to numbers.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string_view>

namespace qbx {

// The members of one command object, found whatever the case of their names
// ("CMD" is "cmd"). Whatever a viewer sent, every member is a text: a
// missing one, one that is no string and those of a text that is no JSON
// object are empty, so the handlers only compare texts. Each text ends in a
// NUL and lives as long as the JsonCommand.
class JsonCommand {
 public:
  explicit JsonCommand(const char* json_text);
  JsonCommand(const JsonCommand&) = delete;
  JsonCommand& operator=(const JsonCommand&) = delete;

  const char* cmd() const { return cmd_; }
  const char* param() const { return param_; }
  const char* value1() const { return value1_; }
  const char* value2() const { return value2_; }
  // Any other member, by name.
  const char* member(const char* name) const;

 private:
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> document_;
  const char* cmd_;
  const char* param_;
  const char* value1_;
  const char* value2_;
};

// A viewer's truth value: "1" or "true"; anything else is false.
bool truth_of(std::string_view text);

// Reads a text as strtol does in base 10 (leading blanks, a sign, digits up
// to the first other character; 0 without digits). Values beyond int are
// held at its ends, the low end at -INT_MAX so that every result can be
// negated.
int decimal_integer(const char* text);
// The same, held to [low, high]: what a viewer's number may be is settled
// where its text is read, before any arithmetic on it.
int decimal_integer(const char* text, int low, int high);

// A text read as a decimal floating-point number the way strtod reads it;
// 0 when it does not start with a number.
double decimal_number(const char* text);
// The same in single precision; numbers beyond its range are held at its
// ends.
float decimal_float(const char* text);
// A text read as decimal_number and held to [low, high]; "nan" is no number
// and reads as 0 before it is held.
double decimal_number(const char* text, double low, double high);

}  // namespace qbx
