// The RTSP server while it serves: rtsp://<box>:8554/live, one shared
// pipeline that takes the daemon's H.264 from UDP 127.0.0.1:3005 for as long
// as a client wants it, to clients over RTP/UDP and over RTP interleaved in
// the RTSP connection.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "common/log.h"

typedef struct _GSource GSource;
typedef struct _GstRTSPClient GstRTSPClient;
typedef struct _GstRTSPServer GstRTSPServer;
typedef struct _GstRTSPThread GstRTSPThread;

namespace qbx::livecastd {

inline constexpr int kRtspPort = 8554;
inline constexpr int kVideoPort = 3005;
inline constexpr const char* kMountPath = "/live";
// Connections and sessions alike: each costs memory and time of the one
// client thread, and whoever reaches the port can open them.
inline constexpr int kMaxClients = 16;

class RtspService {
 public:
  RtspService() = default;
  RtspService(const RtspService&) = delete;
  RtspService& operator=(const RtspService&) = delete;
  ~RtspService();

  // Listens, on the default main context; the reason when it cannot.
  std::optional<std::string> start();
  // Closes the port and every client, which ends the pipeline.
  void stop();
  bool serving() const { return server_ != nullptr; }

 private:
  static void on_client_connected(GstRTSPServer* server, GstRTSPClient* client, RtspService* self);
  static void on_client_closed(GstRTSPClient* client, RtspService* self);

  GstRTSPServer* server_ = nullptr;
  GSource* listening_ = nullptr;
  // Every client is handled on this one thread, and so is the end of
  // sessions whose clients went silent: the shared pipeline is then never
  // prepared for one client while it is torn down for another.
  GstRTSPThread* client_thread_ = nullptr;
  GSource* session_expiry_ = nullptr;
  // Clients are accepted on the main context and end on the client thread.
  std::atomic<int> clients_{0};
  LogLimiter client_log_;
};

}  // namespace qbx::livecastd
