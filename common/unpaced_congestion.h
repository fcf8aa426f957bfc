// A UDT congestion class for a live video sender on the short links between
// camera and box and from the box: no packet pacing and a window as large as
// the receiver allows. UDT's default class paces a sender to well under a
// megabyte a second with stalls near 100 ms on such links, which a live
// stream cannot afford. Set it on a listening
// socket (UDT_CC) before it listens; the sockets it accepts inherit it.
#pragma once

#include <udt/ccc.h>

namespace qbx {

class UnpacedCongestion final : public CCC {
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

}  // namespace qbx
