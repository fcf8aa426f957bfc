// The camera operations on a fresh packet link, the data link up and the
// test's LinkPeer reading what they send.
#pragma once

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/media_refresh.h"
#include "daemon/camera/motion_state.h"
#include "daemon/state/records.h"
#include "tests/support/link_peer.h"

namespace qbx::test {

// Counts the operations' requests of a new media listing, where the daemon's
// listing would act on them.
struct CountedMediaRefresh final : MediaRefresh {
  void request_media_listing() override { ++requests; }
  int requests = 0;
};

struct OperationsRig {
  OperationsRig() { link.set_data_link_up(true); }
  OperationsRig(const OperationsRig&) = delete;
  OperationsRig& operator=(const OperationsRig&) = delete;

  HudRecord hud{};
  Records records{hud};
  CameraLink link{records};
  LinkPeer peer{link};
  CameraState camera;
  MotionState motion;
  CountedMediaRefresh media;
  CameraOperations operations{link, records, camera, motion, media};
};

}  // namespace qbx::test
