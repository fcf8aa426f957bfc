#include "daemon/core/box_probes.h"

#include <chrono>

#include "common/text.h"
#include "common/thread.h"
#include "common/tool_runner.h"
#include "daemon/state/build_settings.h"

namespace qbx {
namespace {

// ping waits 1 s for its answer but can wait far longer on a name server; a
// tool that overruns its limit counts as failed.
constexpr std::chrono::milliseconds kPingTimeLimit{3000};
constexpr std::chrono::milliseconds kPidofTimeLimit{2000};

}  // namespace

void BoxProbes::start() {
  start_detached_thread([this] { serve_forever(); });
}

void BoxProbes::request(bool probe_internet, const char* camera_iface) {
  {
    const std::lock_guard lock(mutex_);
    request_.probe_internet = request_.probe_internet || probe_internet;
    copy_text(request_.camera_iface, camera_iface);
    pending_ = true;
  }
  requested_.notify_one();
}

void BoxProbes::serve_request() {
  Request round;
  {
    const std::lock_guard lock(mutex_);
    if (!pending_) return;
    round = request_;
    request_ = {};
    pending_ = false;
  }
  run_round(round);
}

BoxAnswers BoxProbes::answers() const {
  const std::lock_guard lock(mutex_);
  return answers_;
}

void BoxProbes::serve_forever() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      requested_.wait(lock, [this] { return pending_; });
    }
    serve_request();
  }
}

// A link that is not asked about, or whose tool hangs, reports nothing.
void BoxProbes::run_round(const Request& round) {
  if (round.probe_internet) {
    const bool reachable = run_tool({"ping", "-c", "1", "-W", "1", kInternetProbeHost}, kPingTimeLimit) == 0;
    const std::lock_guard lock(mutex_);
    answers_.internet_reachable = reachable;
  }
  LinkStatus link;
  if (round.camera_iface[0] != '\0') query_link_status(round.camera_iface, link);
  {
    const std::lock_guard lock(mutex_);
    answers_.camera_link = link;
  }
  const bool access_point = run_tool({"pidof", "hostapd"}, kPidofTimeLimit) == 0;
  const std::lock_guard lock(mutex_);
  answers_.access_point_running = access_point;
}

}  // namespace qbx
