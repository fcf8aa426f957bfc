// The congestion class of camsim's video sender: no packet pacing and a
// window as large as the receiver allows. UDT's default class paces a sender
// on the rig's links to under a megabyte a second with stalls near 100 ms,
// which would break the steady stream a camera sends. Set on the listening
// socket (UDT_CC) before it listens; the accepted sockets inherit it.
#pragma once

#include <udt/ccc.h>

namespace qbx::camsim {

class VideoCongestion final : public CCC {
 public:
  void init() override { open_up(); }
  void onACK(int32_t) override { open_up(); }
  void onLoss(const int32_t*, int) override { open_up(); }
  void onTimeout() override { open_up(); }

 private:
  static constexpr double kLargeWindowPackets = 100000.0;

  void open_up() {
    m_dPktSndPeriod = 0.0;
    m_dCWndSize = kLargeWindowPackets;
  }
};

}  // namespace qbx::camsim
