#include "daemon/viewer/json_command.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace qbx {

JsonCommand::JsonCommand(const char* json_text)
    : document_(cJSON_Parse(json_text), &cJSON_Delete),
      cmd_(member("cmd")),
      param_(member("param")),
      value1_(member("value1")),
      value2_(member("value2")) {}

const char* JsonCommand::member(const char* name) const {
  const char* text = cJSON_GetStringValue(cJSON_GetObjectItem(document_.get(), name));
  return text != nullptr ? text : "";
}

bool truth_of(std::string_view text) {
  return text == "1" || text == "true";
}

int decimal_integer(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, -INT_MAX, INT_MAX));
}

int decimal_integer(const char* text, int low, int high) {
  return std::clamp(decimal_integer(text), low, high);
}

double decimal_number(const char* text) {
  return std::strtod(text, nullptr);
}

double decimal_number(const char* text, double low, double high) {
  const double value = decimal_number(text);
  return std::clamp(std::isnan(value) ? 0.0 : value, low, high);
}

float decimal_float(const char* text) {
  const double value = decimal_number(text);
  if (value < -FLT_MAX) return -FLT_MAX;
  if (value > FLT_MAX) return FLT_MAX;
  return static_cast<float>(value);  // NaN stays NaN
}

}  // namespace qbx
