#include "tools/relaysim/box_messages.h"

#include <cjson/cJSON.h>

#include <memory>
#include <string_view>

namespace qbx::relaysim {
namespace {

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The object only when the datagram holds it and nothing after it.
Json whole_object(std::span<const std::uint8_t> bytes) {
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  const char* parsed_to = nullptr;
  Json json(cJSON_ParseWithLengthOpts(text, bytes.size(), &parsed_to, false));
  if (!cJSON_IsObject(json.get()) || parsed_to != text + bytes.size()) return nullptr;
  return json;
}

std::optional<std::string_view> text_field(const cJSON* object, const char* name) {
  const cJSON* field = cJSON_GetObjectItemCaseSensitive(object, name);
  if (!cJSON_IsString(field)) return std::nullopt;
  return std::string_view(field->valuestring);
}

}  // namespace

std::optional<BoxMessage> parse_box_message(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  const Json json = whole_object(bytes);
  if (!json) return std::nullopt;
  const auto command = text_field(json.get(), "cmd");
  if (command == "auth") return AuthMessage{};
  if (command != "alive") return std::nullopt;
  const auto id = text_field(json.get(), "id");
  if (!id) return std::nullopt;
  return AliveMessage{std::string(*id)};
}

std::string authok_message(std::uint32_t session_id) {
  return R"({"cmd":"authok","id":")" + std::to_string(session_id) + R"("})";
}

}  // namespace qbx::relaysim
