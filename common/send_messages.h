// Datagrams handed to the kernel in batches: one sendmmsg for many
// messages on one socket.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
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

// One datagram to up to `kMost` destinations, all sent from one socket in
// one system call, each destination getting it in the order it was added.
// The bytes go out from where they are, in one part or as a head and a
// body; they and the destinations must outlive send().
template <std::size_t kMost>
class SameDatagram {
 public:
  SameDatagram(const void* data, std::size_t length)
      : parts_{{{const_cast<void*>(data), length}}}, part_count_(1) {}
  SameDatagram(const void* head, std::size_t head_length, const void* body, std::size_t body_length)
      : parts_{{{const_cast<void*>(head), head_length}, {const_cast<void*>(body), body_length}}},
        part_count_(2) {}
  SameDatagram(const SameDatagram&) = delete;
  SameDatagram& operator=(const SameDatagram&) = delete;

  void add(const sockaddr_in& to) {
    if (count_ == kMost) return;
    msghdr& header = messages_[count_++].msg_hdr;
    header = {};
    header.msg_name = const_cast<sockaddr_in*>(&to);
    header.msg_namelen = sizeof to;
    header.msg_iov = parts_.data();
    header.msg_iovlen = part_count_;
  }
  // A destination the kernel refuses is skipped; the ones behind it still
  // get the datagram.
  void send(int fd) { send_messages(fd, messages_.data(), count_); }

 private:
  std::array<iovec, 2> parts_;
  std::size_t part_count_;
  std::array<mmsghdr, kMost> messages_;
  std::size_t count_ = 0;
};

}  // namespace qbx
