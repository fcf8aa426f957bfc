#include "daemon/box_settings/wlan_scan_reply.h"

#include "daemon/config/utf8_text.h"

namespace qbx {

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
