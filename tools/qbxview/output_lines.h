// The lines the tool prints: decoded messages and events, either as text
// ("type=9 name=camera_link quality=50 ...") or as one JSON object per line.
// No line ends in a line break; the caller adds it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/qbxview/fields.h"
#include "tools/qbxview/sequence_tracker.h"

namespace qbx::qbxview {

enum class OutputFormat { Text, Json };

// What came from the box, of each kind.
struct TrafficCounts {
  std::int64_t status_messages = 0;
  std::int64_t video_frames = 0;
  std::int64_t video_bytes = 0;
  std::int64_t audio_frames = 0;
  std::int64_t audio_bytes = 0;
};

struct TrafficSummary : TrafficCounts {
  // Lost and reordered frames, which only a viewer of every channel can
  // count (SequenceTracker).
  bool losses_counted = true;
  std::int64_t lost_frames = 0;
  std::int64_t reordered_frames = 0;
  std::int64_t ignored_datagrams = 0;
};

// The counts of one stats period, per second.
using TrafficRates = TrafficCounts;

// Text: name=value pairs separated by spaces; texts in double quotes, lists
// comma-separated, flags 1 or 0, JSON from the box as is.
std::string fields_line(const Fields& fields, OutputFormat format);

// How the tool reaches the box: straight or through its relay server, whose
// address the line then names.
enum class Route { Direct, Relay };

std::string registered_line(std::string_view host, std::uint16_t port, Route route, OutputFormat format);
std::string sequence_line(const SequenceEvent& event, OutputFormat format);
std::string ignored_line(std::string_view reason, std::span<const std::uint8_t> bytes, OutputFormat format);
std::string summary_line(const TrafficSummary& summary, OutputFormat format);
// The rates beside the lost and reordered frames so far.
std::string stats_line(const TrafficRates& rates, const TrafficSummary& summary, OutputFormat format);

}  // namespace qbx::qbxview
