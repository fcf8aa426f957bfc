#include "box/audiocap/capture_pipeline.h"

#include <string_view>

namespace qbx::audiocap {
namespace {

struct ElementSource {
  const char* factory;
  const char* package;
};

constexpr ElementSource kCard{"alsasrc", "gstreamer1.0-alsa"};
constexpr ElementSource kTestTone{"audiotestsrc", "gstreamer1.0-plugins-base"};
constexpr ElementSource kConvert{"audioconvert", "gstreamer1.0-plugins-base"};
constexpr ElementSource kResample{"audioresample", "gstreamer1.0-plugins-base"};
constexpr ElementSource kCapsFilter{"capsfilter", "libgstreamer1.0-0"};
constexpr ElementSource kEncoder{"avenc_aac", "gstreamer1.0-libav"};
constexpr ElementSource kParser{"aacparse", "gstreamer1.0-plugins-good"};
constexpr ElementSource kSender{"udpsink", "gstreamer1.0-plugins-good"};

bool factory_exists(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (factory == nullptr) return false;
  gst_object_unref(factory);
  return true;
}

void set_caps(GstElement* filter, const char* caps_text) {
  GstCaps* caps = gst_caps_from_string(caps_text);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
}

// GStreamer's debug text ends with the device's own words ("Recording open
// error on device 'hw:1': No such file or directory"); the rest names code.
std::string last_line(const char* text) {
  const std::string_view whole = text != nullptr ? text : "";
  const std::size_t start = whole.rfind('\n');
  return std::string(start == std::string_view::npos ? whole : whole.substr(start + 1));
}

}  // namespace

std::optional<std::string> missing_element(const CaptureOptions& options) {
  const ElementSource& source = options.test_tone ? kTestTone : kCard;
  for (const ElementSource& element :
       {source, kConvert, kResample, kCapsFilter, kEncoder, kParser, kSender}) {
    if (!factory_exists(element.factory)) return std::string(element.factory) + " (" + element.package + ")";
  }
  return std::nullopt;
}

CapturePipeline::CapturePipeline(const CaptureOptions& options, std::int32_t bitrate) {
  if (!build(options, bitrate)) pipeline_.reset();
}

CapturePipeline::~CapturePipeline() {
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

// After the first element that cannot be made or linked, nothing more.
GstElement* CapturePipeline::add(const char* factory) {
  if (broken_) return nullptr;
  GstElement* made = gst_element_factory_make(factory, nullptr);
  broken_ = made == nullptr || !gst_bin_add(GST_BIN(pipeline_.get()), made) ||
            (last_added_ != nullptr && !gst_element_link(last_added_, made));
  last_added_ = made;
  return broken_ ? nullptr : made;
}

bool CapturePipeline::build(const CaptureOptions& options, std::int32_t bitrate) {
  pipeline_.reset(gst_pipeline_new("audiocap"));
  bus_.reset(gst_element_get_bus(pipeline_.get()));
  GstElement* const source = add(options.test_tone ? kTestTone.factory : kCard.factory);
  add(kConvert.factory);
  add(kResample.factory);
  GstElement* const raw_caps = add(kCapsFilter.factory);
  GstElement* const encoder = add(kEncoder.factory);
  add(kParser.factory);
  GstElement* const adts_caps = add(kCapsFilter.factory);
  GstElement* const sender = add(kSender.factory);
  if (broken_) return false;

  if (options.test_tone) {
    g_object_set(source, "is-live", TRUE, nullptr);
  } else {
    g_object_set(source, "device", options.device.c_str(), nullptr);
  }
  set_caps(
      raw_caps,
      ("audio/x-raw,rate=" + std::to_string(kSampleRate) + ",channels=" + std::to_string(kChannels)).c_str());
  g_object_set(encoder, "bitrate", static_cast<gint>(bitrate), nullptr);
  // aacparse hands on one whole frame a buffer, and udpsink sends a buffer
  // a datagram: every datagram is one ADTS frame, at most 8191 bytes.
  set_caps(adts_caps, "audio/mpeg,mpegversion=4,stream-format=adts");
  // Sent as soon as encoded: the source keeps the pace.
  g_object_set(sender, "host", kDaemonAddress, "port", static_cast<gint>(kDaemonAudioPort), "sync", FALSE,
               "async", FALSE, nullptr);
  return true;
}

std::optional<CaptureTrouble> CapturePipeline::start() {
  if (!pipeline_) return CaptureTrouble{"the capture pipeline could not be built"};
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) return trouble();
  GstMessage* message = gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR);
  CaptureTrouble failed = message != nullptr ? trouble_from(message) : CaptureTrouble{"it would not start"};
  if (message != nullptr) gst_message_unref(message);
  return failed;
}

std::optional<CaptureTrouble> CapturePipeline::trouble() {
  // Takes every message off the bus, so none pile up.
  GstMessage* message =
      gst_bus_pop_filtered(bus_.get(), static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
  if (message == nullptr) return std::nullopt;
  CaptureTrouble found = trouble_from(message);
  gst_message_unref(message);
  return found;
}

CaptureTrouble CapturePipeline::trouble_from(GstMessage* message) const {
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return CaptureTrouble{"the source ended"};
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string reason = last_line(debug);
  if (reason.empty() && error != nullptr) reason = error->message;
  g_clear_error(&error);
  g_free(debug);
  return CaptureTrouble{reason};
}

}  // namespace qbx::audiocap
