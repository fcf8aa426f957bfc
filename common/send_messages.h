// Datagrams handed to the kernel in batches: one sendmmsg for many
// messages on one socket.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace qbx {

// Sends messages[0, count) in as few sendmmsg calls as the kernel allows.
// The kernel stops a call at the first message it refuses and reports the
// error only when that message is the call's first, so the call is made
// again from there; `refused` (message index, errno or 0) hears of each
// refused message, which is then skipped: the messages behind it still go.
template <class Refused>
void send_messages(int fd, mmsghdr* messages, std::size_t count, Refused refused) {
  std::size_t next = 0;
  while (next < count) {
    const int sent = ::sendmmsg(fd, messages + next, static_cast<unsigned>(count - next), 0);
    if (sent > 0) {
      next += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      refused(next, sent < 0 ? errno : 0);
      ++next;
    }
  }
}

// The same, for senders that skip a refused message without a word, as
// every send of the relay's does.
inline void send_messages(int fd, mmsghdr* messages, std::size_t count) {
  send_messages(fd, messages, count, [](std::size_t, int) {});
}

}  // namespace qbx
