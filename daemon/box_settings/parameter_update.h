// The "updateparam" command: one setting of the box changed, written to the
// configuration file and the sibling process that reads it restarted.
#pragma once

#include <mutex>

#include "common/command_pause.h"
#include "common/log.h"
#include "daemon/config/config_writer.h"
#include "daemon/media/udp_client_list.h"
#include "daemon/state/records.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class ParameterUpdate {
 public:
  // `udp_clients` is the raw-UDP destination list of the media relay; `pause`
  // is how a change waits for the display to settle.
  ParameterUpdate(Records& records, ConfigWriter& config_writer, UdpClientList& udp_clients,
                  const CommandPause& pause, LogLimiter& log_limiter)
      : records_(records),
        config_writer_(config_writer),
        udp_clients_(udp_clients),
        pause_(pause),
        log_limiter_(log_limiter) {}
  ParameterUpdate(const ParameterUpdate&) = delete;
  ParameterUpdate& operator=(const ParameterUpdate&) = delete;

  // Changes the parameter that "name" names; an unknown name changes
  // nothing. A text with a control character, one that the configuration
  // file could not carry as it is, or one longer than its room in the
  // configuration report refuses the whole command.
  void update_parameter(const JsonCommand& command);

 private:
  friend class ParameterChange;

  Records& records_;
  ConfigWriter& config_writer_;
  UdpClientList& udp_clients_;
  const CommandPause& pause_;
  LogLimiter& log_limiter_;
  // One change at a time, from its first field to its last tool, so that
  // every write takes a record that no other change is half way through.
  std::mutex change_mutex_;
};

}  // namespace qbx
