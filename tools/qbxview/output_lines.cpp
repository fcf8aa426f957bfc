#include "tools/qbxview/output_lines.h"

#include <cjson/cJSON.h>

#include <memory>

#include "tools/qbxview/hex_text.h"

namespace qbx::qbxview {
namespace {

using JsonDocument = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x" + hex_text(std::span(&byte, 1));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Line breaks in JSON are white space outside strings (and invalid inside),
// so a space keeps the text equal and the message on one line.
std::string on_one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

struct TextValue {
  std::string operator()(std::int64_t value) const { return std::to_string(value); }
  std::string operator()(bool value) const { return value ? "1" : "0"; }
  std::string operator()(const std::string& value) const { return quoted(value); }
  std::string operator()(const Word& value) const { return value.text; }
  std::string operator()(const RawJson& value) const { return on_one_line(value.text); }
  std::string operator()(const std::vector<std::int64_t>& values) const {
    std::string text;
    for (const std::int64_t value : values) text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
  }
};

// The box's JSON as a JSON value when all of it parses, else as a string.
cJSON* embedded_json(const std::string& text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  const std::size_t size = end == std::string::npos ? 0 : end + 1;
  const char* parsed_to = nullptr;
  cJSON* value = cJSON_ParseWithLengthOpts(text.data(), size, &parsed_to, false);
  if (value != nullptr && parsed_to == text.data() + size) return value;
  cJSON_Delete(value);
  return cJSON_CreateString(text.c_str());
}

struct JsonValue {
  cJSON* operator()(std::int64_t value) const { return cJSON_CreateNumber(static_cast<double>(value)); }
  cJSON* operator()(bool value) const { return cJSON_CreateBool(value); }
  cJSON* operator()(const std::string& value) const { return cJSON_CreateString(value.c_str()); }
  cJSON* operator()(const Word& value) const { return cJSON_CreateString(value.text.c_str()); }
  cJSON* operator()(const RawJson& value) const { return embedded_json(value.text); }
  cJSON* operator()(const std::vector<std::int64_t>& values) const {
    cJSON* array = cJSON_CreateArray();
    for (const std::int64_t value : values) cJSON_AddItemToArray(array, (*this)(value));
    return array;
  }
};

std::string json_object(const Fields& fields) {
  const JsonDocument object(cJSON_CreateObject(), &cJSON_Delete);
  for (const Field& field : fields) {
    cJSON_AddItemToObject(object.get(), field.name.c_str(), std::visit(JsonValue{}, field.value));
  }
  char* printed = cJSON_PrintUnformatted(object.get());
  std::string line = printed != nullptr ? printed : "{}";
  cJSON_free(printed);
  return line;
}

std::string text_pairs(const Fields& fields) {
  std::string line;
  for (const Field& field : fields) {
    if (!line.empty()) line += ' ';
    line += field.name + "=" + std::visit(TextValue{}, field.value);
  }
  return line;
}

Fields event(const char* name) {
  return {{"event", Word{name}}};
}

std::string number(std::int64_t value) {
  return std::to_string(value);
}

std::string sequence_text(const SequenceEvent& seen) {
  const std::string expected = number(seen.expected);
  const std::string got = number(seen.got);
  const std::string frames = number(seen.frames);
  const std::string after = number(static_cast<std::uint32_t>(seen.got + seen.frames));
  switch (seen.kind) {
    case SequenceEvent::Kind::Gap:
      return "gap: expected " + expected + " got " + got + " (" + frames + " lost)";
    case SequenceEvent::Kind::Reordered: return "reordered: got " + got + " after " + after;
    case SequenceEvent::Kind::Back: break;
  }
  return "sequence back: expected " + expected + " got " + got;
}

Fields sequence_fields(const SequenceEvent& seen) {
  switch (seen.kind) {
    case SequenceEvent::Kind::Gap:
      return {{"event", Word{"gap"}},
              {"expected", std::int64_t{seen.expected}},
              {"got", std::int64_t{seen.got}},
              {"lost", std::int64_t{seen.frames}}};
    case SequenceEvent::Kind::Reordered:
      return {{"event", Word{"reordered"}},
              {"got", std::int64_t{seen.got}},
              {"after", std::int64_t{static_cast<std::uint32_t>(seen.got + seen.frames)}}};
    case SequenceEvent::Kind::Back: break;
  }
  return {{"event", Word{"sequence_back"}},
          {"expected", std::int64_t{seen.expected}},
          {"got", std::int64_t{seen.got}}};
}

// An only-data viewer cannot tell lost or reordered frames (see
// SequenceTracker), so it says so rather than print a number.
FieldValue sequence_figure(const TrafficSummary& summary, std::int64_t figure) {
  if (!summary.losses_counted) return Word{"unknown"};
  return figure;
}

// The counts, each name followed by `suffix`.
Fields count_fields(const TrafficCounts& counts, const std::string& suffix) {
  return {{"status_messages" + suffix, counts.status_messages},
          {"video_frames" + suffix, counts.video_frames},
          {"video_bytes" + suffix, counts.video_bytes},
          {"audio_frames" + suffix, counts.audio_frames},
          {"audio_bytes" + suffix, counts.audio_bytes}};
}

// "NAME: a=1 b=2" or {"event":"NAME","a":1,"b":2}.
std::string event_line(const char* name, const Fields& figures, OutputFormat format) {
  if (format == OutputFormat::Text) return std::string(name) + ": " + text_pairs(figures);
  Fields fields = event(name);
  fields.insert(fields.end(), figures.begin(), figures.end());
  return json_object(fields);
}

}  // namespace

std::string fields_line(const Fields& fields, OutputFormat format) {
  return format == OutputFormat::Json ? json_object(fields) : text_pairs(fields);
}

std::string registered_line(std::string_view host, std::uint16_t port, Route route, OutputFormat format) {
  const bool relayed = route == Route::Relay;
  if (format == OutputFormat::Text) {
    return (relayed ? "registered through relay server " : "registered with ") + std::string(host) + ":" +
           number(port);
  }
  Fields fields = event("registered");
  fields.push_back({"host", std::string(host)});
  fields.push_back({"port", std::int64_t{port}});
  if (relayed) fields.push_back({"relay", true});
  return json_object(fields);
}

std::string sequence_line(const SequenceEvent& seen, OutputFormat format) {
  return format == OutputFormat::Text ? sequence_text(seen) : json_object(sequence_fields(seen));
}

std::string ignored_line(std::string_view reason, std::span<const std::uint8_t> bytes, OutputFormat format) {
  const auto length = static_cast<std::int64_t>(bytes.size());
  if (format == OutputFormat::Text) {
    return "ignored: " + std::string(reason) + " (" + number(length) + " bytes: " + hex_text(bytes, 64) + ")";
  }
  Fields fields = event("ignored");
  fields.push_back({"reason", std::string(reason)});
  fields.push_back({"length", length});
  fields.push_back({"bytes", Word{hex_text(bytes, 64)}});
  return json_object(fields);
}

std::string summary_line(const TrafficSummary& summary, OutputFormat format) {
  Fields counts = count_fields(summary, "");
  counts.push_back({"lost_frames", sequence_figure(summary, summary.lost_frames)});
  counts.push_back({"reordered_frames", sequence_figure(summary, summary.reordered_frames)});
  counts.push_back({"ignored_datagrams", summary.ignored_datagrams});
  return event_line("summary", counts, format);
}

std::string stats_line(const TrafficRates& rates, const TrafficSummary& summary, OutputFormat format) {
  Fields figures = count_fields(rates, "_per_s");
  figures.push_back({"lost_frames", sequence_figure(summary, summary.lost_frames)});
  figures.push_back({"reordered_frames", sequence_figure(summary, summary.reordered_frames)});
  return event_line("stats", figures, format);
}

}  // namespace qbx::qbxview
