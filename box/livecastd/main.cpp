// livecastd: the box's RTSP server. It serves the camera's live H.264, which
// the daemon sends to UDP 127.0.0.1:3005, at rtsp://<box>:8554/live while
// rtsp_enabled is on, and nothing while it is off. The daemon kills it by
// name after a change of the streaming settings; systemd starts it again.
#include <gst/gst.h>

#include "box/livecastd/command_line.h"
#include "box/livecastd/livecast.h"
#include "box/livecastd/rtsp_service.h"
#include "common/service_notify.h"

namespace {

constexpr guint kSettingsPeriodMs = 1000;

gboolean look_again(gpointer livecast) {
  static_cast<qbx::livecastd::Livecast*>(livecast)->look_at_settings();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qbx::livecastd;
  const CommandLine line = read_command_line(argc, argv);
  if (!std::holds_alternative<Run>(line)) return answer_without_running(line);

  // GStreamer reads no options of ours.
  gst_init(nullptr, nullptr);
  qbx::ServiceNotifier notifier;
  RtspService service;
  Livecast livecast(service, notifier);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  livecast.look_at_settings();
  g_timeout_add(kSettingsPeriodMs, look_again, &livecast);
  g_main_loop_run(loop);
}
