// camsim's video side: a UDT server in stream mode on the camera's video
// address (192.168.1.3:9000 unless told otherwise) that sends every client
// the looped test-pattern clip as a real H.264 Annex B stream, each client on
// a thread of its own.
#pragma once

#include <udt/udt.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tools/camsim/camera_kind.h"
#include "tools/camsim/video_clip.h"
#include "tools/camsim/video_options.h"

namespace qbx::camsim {

class VideoService {
 public:
  VideoService() = default;
  VideoService(const VideoService&) = delete;
  VideoService& operator=(const VideoService&) = delete;
  // Stops the threads, closes every connection and releases UDT.
  ~VideoService();

  // Finds or makes the clip, shapes it into `kind`, listens and starts
  // accepting. False, after a line on standard error, when it cannot.
  bool start(const VideoOptions& options, CameraKind kind);

 private:
  void accept_clients();
  void serve(UDTSOCKET client);

  VideoOptions options_;
  std::optional<VideoClip> clip_;
  UDTSOCKET listener_ = UDT::INVALID_SOCK;
  bool udt_started_ = false;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  struct Sender {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Joins the senders whose clients are gone; senders_mutex_ held.
  void reap_senders();

  std::mutex senders_mutex_;
  std::vector<Sender> senders_;  // GUARDED_BY(senders_mutex_)
};

}  // namespace qbx::camsim
