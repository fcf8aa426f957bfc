#include "box/livecastd/rtsp_service.h"

#include <gst/rtsp-server/rtsp-server.h>

#include <string>

namespace qbx::livecastd {
namespace {

// The daemon's chunks may start anywhere in a NAL unit and hold up to 60000
// bytes (bursts of a key frame: a large receive buffer). h264parse puts the
// parameter sets in front of every key frame, so that a client that joins
// between two of them can start decoding at the next one.
std::string pipeline_description() {
  return "( udpsrc address=127.0.0.1 port=" + std::to_string(kVideoPort) +
         " buffer-size=600000 mtu=60000"
         " ! video/x-h264,stream-format=byte-stream"
         " ! h264parse config-interval=-1"
         " ! rtph264pay name=pay0 pt=96 )";
}

GstRTSPMediaFactory* make_live_factory() {
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, pipeline_description().c_str());
  // One pipeline for every client: the port is one socket.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  gst_rtsp_media_factory_set_protocols(
      factory, static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_UDP | GST_RTSP_LOWER_TRANS_TCP));
  return factory;
}

gboolean end_expired_sessions(GstRTSPSessionPool* sessions, gpointer) {
  gst_rtsp_session_pool_cleanup(sessions);
  return G_SOURCE_CONTINUE;
}

GstRTSPFilterResult remove_client(GstRTSPServer*, GstRTSPClient*, gpointer) {
  return GST_RTSP_FILTER_REMOVE;
}

std::string peer_of(GstRTSPClient* client) {
  GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
  const gchar* address = connection != nullptr ? gst_rtsp_connection_get_ip(connection) : nullptr;
  return address != nullptr ? address : "?";
}

}  // namespace

RtspService::~RtspService() {
  stop();
}

std::optional<std::string> RtspService::start() {
  if (serving()) return std::nullopt;
  GstRTSPServer* server = gst_rtsp_server_new();
  gst_rtsp_server_set_service(server, std::to_string(kRtspPort).c_str());
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_mount_points_add_factory(mounts, kMountPath, make_live_factory());
  g_object_unref(mounts);
  g_signal_connect(server, "client-connected", G_CALLBACK(on_client_connected), this);

  GError* error = nullptr;
  GSource* listening = gst_rtsp_server_create_source(server, nullptr, &error);
  if (listening == nullptr) {
    std::string reason = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    g_object_unref(server);
    return reason;
  }
  server_ = server;
  listening_ = listening;

  // With one thread at most, the pool hands every client the thread held
  // here, which therefore never ends between clients.
  GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(server_);
  gst_rtsp_thread_pool_set_max_threads(threads, 1);
  client_thread_ = gst_rtsp_thread_pool_get_thread(threads, GST_RTSP_THREAD_TYPE_CLIENT, nullptr);
  g_object_unref(threads);
  GstRTSPSessionPool* sessions = gst_rtsp_server_get_session_pool(server_);
  gst_rtsp_session_pool_set_max_sessions(sessions, kMaxClients);
  session_expiry_ = gst_rtsp_session_pool_create_watch(sessions);
  g_object_unref(sessions);
  g_source_set_callback(session_expiry_, G_SOURCE_FUNC(end_expired_sessions), nullptr, nullptr);
  g_source_attach(session_expiry_, client_thread_->context);

  g_source_attach(listening_, nullptr);
  return std::nullopt;
}

void RtspService::stop() {
  if (!serving()) return;
  g_source_destroy(listening_);
  g_source_unref(listening_);
  listening_ = nullptr;
  gst_rtsp_server_client_filter(server_, remove_client, nullptr);
  g_source_destroy(session_expiry_);
  g_source_unref(session_expiry_);
  session_expiry_ = nullptr;
  gst_rtsp_thread_stop(client_thread_);
  client_thread_ = nullptr;
  g_object_unref(server_);
  server_ = nullptr;
}

void RtspService::on_client_connected(GstRTSPServer*, GstRTSPClient* client, RtspService* self) {
  const std::string peer = peer_of(client);
  const int before = self->clients_.load();
  if (before >= kMaxClients) {
    if (self->client_log_.allow(LogStream::Error))
      log_line("livecastd: refused client %s: %d clients already\n", peer.c_str(), before);
    gst_rtsp_client_close(client);
    return;
  }
  ++self->clients_;
  g_signal_connect(client, "closed", G_CALLBACK(on_client_closed), self);
  if (self->client_log_.allow(LogStream::Error))
    log_line("livecastd: client %s connected (%d of %d)\n", peer.c_str(), before + 1, kMaxClients);
}

void RtspService::on_client_closed(GstRTSPClient*, RtspService* self) {
  const int left = --self->clients_;
  if (self->client_log_.allow(LogStream::Error)) log_line("livecastd: client left (%d left)\n", left);
}

}  // namespace qbx::livecastd
