// A chunk of video or audio laid out once as the viewer frames that carry
// it, back to back ([header][payload][header][payload]...), and sent from
// there to the direct viewers: to each viewer as one UDP message that the
// kernel cuts into the frames (UDP GSO, one segment per frame), all viewers
// in one system call. Where a viewer's route refuses such a message (a
// segment longer than its MTU, no checksum offload), that viewer gets the
// frames as messages of their own, and its slot is remembered so that later
// chunks go to it that way at once.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/send_messages.h"
#include "common/viewer_frame.h"
#include "daemon/viewer/client_registry.h"

namespace qbx {

// A direct viewer: its registry slot and where its frames go.
struct ViewerDestination {
  int slot;
  sockaddr_in to;
};

// The slots whose destination refused a GSO message. A slot forgets when
// its address or port changes. Any thread may read and mark it.
class GsoRefusals {
 public:
  bool refused(const ViewerDestination& viewer) const {
    return !kernel_takes_gso_.load(std::memory_order_relaxed) ||
           refused_[static_cast<std::size_t>(viewer.slot)].load(std::memory_order_relaxed) == key(viewer.to);
  }
  void refuse(const ViewerDestination& viewer) {
    refused_[static_cast<std::size_t>(viewer.slot)].store(key(viewer.to), std::memory_order_relaxed);
  }
  // Whether the kernel of the sending socket knows GSO at all: one that
  // does not (before Linux 4.18) would send a whole layout as one datagram.
  void check_kernel(int fd);

 private:
  // The address and port, never 0 (which stands for none).
  static std::uint64_t key(const sockaddr_in& to) {
    return std::uint64_t{1} << 48 | std::uint64_t{to.sin_addr.s_addr} << 16 | to.sin_port;
  }

  std::array<std::atomic<std::uint64_t>, ClientRegistry::kSlots> refused_{};
  std::atomic<bool> kernel_takes_gso_{true};
};

// One thread's: the layout and the messages refer to its own buffers.
class ChunkFrames {
 public:
  // The frames of one layout: 16 full frames (64064 bytes) still fit one UDP
  // message, and hold the largest video chunk (60000 bytes).
  static constexpr std::size_t kMaxFrames = 16;
  static constexpr std::size_t kMaxPayload = kMaxFrames * kMaxFramePayload;

  ChunkFrames();
  ChunkFrames(const ChunkFrames&) = delete;
  ChunkFrames& operator=(const ChunkFrames&) = delete;

  // Lays out the frames of `payload` (0 < length <= kMaxPayload), numbered
  // from `first_sequence` on.
  void lay_out(const std::uint8_t* payload, std::size_t length, Channel channel, std::uint32_t first_sequence,
               std::uint16_t session_id);
  std::size_t frame_count() const { return frame_count_; }
  // Frame i of the layout, header and payload.
  const std::uint8_t* frame(std::size_t i) const {
    return static_cast<const std::uint8_t*>(frames_[i].iov_base);
  }
  std::size_t frame_size(std::size_t i) const { return frames_[i].iov_len; }

  // Every frame of the layout to each viewer, in order. A message the
  // kernel refuses for another reason is skipped: the viewers behind it
  // still get theirs.
  void send(int fd, std::span<const ViewerDestination> viewers, GsoRefusals& refusals);

 private:
  // What a message of the batch carries to whom.
  struct Sent {
    std::size_t viewer;
    bool whole;  // the whole layout in one GSO message, else one frame
  };

  void add_whole(std::size_t viewer);
  void add_frames(std::size_t viewer);
  // Points `messages` at the layout's frames, one each, all to the viewer.
  void address_frames(mmsghdr* messages, std::size_t viewer);
  // The frames of a viewer that has just refused the whole layout.
  void send_frames_alone(int fd, std::size_t viewer);

  std::vector<std::uint8_t> layout_;
  std::size_t frame_count_ = 0;
  std::array<iovec, kMaxFrames> frames_{};
  iovec whole_{};
  // The segment size of a GSO message, the same for every viewer.
  alignas(cmsghdr) std::uint8_t segment_control_[CMSG_SPACE(sizeof(std::uint16_t))]{};

  std::array<sockaddr_in, ClientRegistry::kSlots> to_{};
  std::array<mmsghdr, ClientRegistry::kSlots * kMaxFrames> messages_{};
  std::array<Sent, ClientRegistry::kSlots * kMaxFrames> sent_{};
  std::size_t message_count_ = 0;
  std::array<mmsghdr, kMaxFrames> alone_{};
};

}  // namespace qbx
