#include "box/qbxoutputs/h264_codecs.h"

#include <gst/gst.h>

namespace qbx::outputs {
namespace {

bool registry_has(const char* element) {
  GstElementFactory* factory = gst_element_factory_find(element);
  if (factory == nullptr) return false;
  gst_object_unref(factory);
  return true;
}

}  // namespace

H264Codecs software_h264_codecs() {
  return H264Codecs{kSoftwareDecoder, kSoftwareEncoder, false};
}

H264Codecs find_h264_codecs() {
  gst_init(nullptr, nullptr);
  H264Codecs codecs = software_h264_codecs();
  if (registry_has(kHardwareDecoder)) codecs.decoder = kHardwareDecoder;
  if (registry_has(kHardwareEncoder)) {
    codecs.encoder = kHardwareEncoder;
    codecs.hardware_encoder = true;
  }
  return codecs;
}

}  // namespace qbx::outputs
