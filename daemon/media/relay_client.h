// The client of the relay server that reaches remote viewers.
#pragma once

#include "daemon/core/records.h"

namespace qbx {

class RelayClient {
 public:
  explicit RelayClient(Records& records) : records_(records) {}
  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;

  void start_relay_client();
  // Called by the status loop on every pass.
  void relay_keepalive();

 private:
  Records& records_;
};

}  // namespace qbx
