#include "daemon/control/wlan_scan_reply.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

#include "daemon/config/utf8_text.h"

namespace qbx {

namespace {

// A text as it stands between the quotes of a JSON string: well-formed
// UTF-8 (a network name is any bytes), with the escapes that JSON needs.
std::string json_string_body(std::string_view text) {
  const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> item(
      cJSON_CreateString(well_formed_utf8(text).c_str()), &cJSON_Delete);
  const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(item.get()), &cJSON_free);
  if (printed == nullptr) return {};
  const std::string_view quoted(printed.get());
  return std::string(quoted.substr(1, quoted.size() - 2));
}

}  // namespace

std::string wlan_scan_reply(std::string_view param, std::string_view names, std::size_t limit) {
  constexpr std::string_view kEnd = "\"}";
  std::string reply = "{\"cmd\":\"wlanscan\",\"param\":\"" + json_string_body(param) + "\",\"value\":\"";
  if (!names.empty()) {
    for (std::string_view rest = names, separator = "";; separator = ",") {
      const std::size_t comma = rest.find(',');
      const std::string entry = std::string(separator) + json_string_body(rest.substr(0, comma));
      if (reply.size() + entry.size() + kEnd.size() > limit) break;
      reply += entry;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  reply += kEnd;
  return reply;
}

}  // namespace qbx
