// The outside tools that measure the box for the status loop: the internet
// probe (ping), the camera's Wi-Fi link (linkprobe) and the access point
// (pidof). They run on a thread of their own, one tool at a time, so that a
// tool that hangs until its time limit never stretches a status pass: each
// pass asks for a round and reports the answers the last rounds gave.
#pragma once

#include <condition_variable>
#include <mutex>

#include "daemon/media/wifi_utils.h"
#include "daemon/state/records.h"

namespace qbx {

struct BoxAnswers {
  bool internet_reachable = false;
  LinkStatus camera_link;
  bool access_point_running = false;
};

class BoxProbes {
 public:
  BoxProbes() = default;
  BoxProbes(const BoxProbes&) = delete;
  BoxProbes& operator=(const BoxProbes&) = delete;

  // The thread that runs the rounds; started once.
  void start();
  // Asks for a round, with the internet probe when `probe_internet`, and the
  // camera link when `camera_iface` is not empty; returns at once. Asked
  // while a round runs, the next round follows it and probes the internet
  // if either request wanted it.
  void request(bool probe_internet, const char* camera_iface);
  // The round asked for, if any, on the caller's thread: the thread's work.
  void serve_request();
  // What the tools answered last, each as soon as it answered.
  BoxAnswers answers() const;

 private:
  struct Request {
    bool probe_internet = false;
    char camera_iface[sizeof ConfigRecord::camera_iface] = {};
  };

  void run_round(const Request& round);
  void serve_forever();

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable requested_;
  bool pending_ = false;
  Request request_;
  BoxAnswers answers_;
};

}  // namespace qbx
