#include "daemon/config/interface_list.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "daemon/config/utf8_text.h"

namespace qbx {

namespace {

using JsonDocument = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
using JsonText = std::unique_ptr<char, decltype(&cJSON_free)>;

bool is_listed(const ifaddrs& entry) {
  return entry.ifa_addr != nullptr && entry.ifa_addr->sa_family == AF_INET && entry.ifa_name != nullptr &&
         std::strcmp(entry.ifa_name, "lo") != 0;
}

// Interface names may hold quotes, backslashes and bytes that are not UTF-8.
std::string interface_object(const ifaddrs& entry) {
  char address[INET_ADDRSTRLEN] = {};
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
  if (inet_ntop(AF_INET, &ipv4->sin_addr, address, sizeof address) == nullptr) return {};
  JsonDocument object(cJSON_CreateObject(), cJSON_Delete);
  if (!object) return {};
  cJSON_AddStringToObject(object.get(), "name", well_formed_utf8(entry.ifa_name).c_str());
  cJSON_AddStringToObject(object.get(), "addr", address);
  JsonText text(cJSON_PrintUnformatted(object.get()), cJSON_free);
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

std::string interface_list_text(const ifaddrs* list, std::size_t capacity) {
  std::string text;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (!is_listed(*entry)) continue;
    const std::string object = interface_object(*entry);
    const std::size_t separator = text.empty() ? 0 : 1;
    if (object.empty() || text.size() + separator + object.size() >= capacity) continue;
    if (separator != 0) text += ',';
    text += object;
  }
  return text;
}

std::string list_interfaces(std::size_t capacity) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string text = interface_list_text(list, capacity);
  freeifaddrs(list);
  return text;
}

}  // namespace qbx
