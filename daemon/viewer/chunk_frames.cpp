#include "daemon/viewer/chunk_frames.h"

#include <netinet/udp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qbx {
namespace {

static_assert(ChunkFrames::kMaxFrames * kMaxFrameSize <= 65507, "a layout fits one UDP message");

// The errors with which a route turns down a GSO message that it would take
// as separate datagrams.
bool is_gso_refusal(int error) {
  return error == EMSGSIZE || error == EIO || error == EINVAL || error == ENOPROTOOPT || error == EOPNOTSUPP;
}

void address(mmsghdr& message, sockaddr_in& to) {
  message = {};
  message.msg_hdr.msg_name = &to;
  message.msg_hdr.msg_namelen = sizeof to;
}

}  // namespace

void GsoRefusals::check_kernel(int fd) {
  int segment = 0;
  socklen_t size = sizeof segment;
  kernel_takes_gso_.store(::getsockopt(fd, SOL_UDP, UDP_SEGMENT, &segment, &size) == 0,
                          std::memory_order_relaxed);
}

ChunkFrames::ChunkFrames() : layout_(kMaxFrames * kMaxFrameSize) {
  auto* control = reinterpret_cast<cmsghdr*>(segment_control_);
  control->cmsg_level = SOL_UDP;
  control->cmsg_type = UDP_SEGMENT;
  control->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const auto segment = static_cast<std::uint16_t>(kMaxFrameSize);
  std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
}

void ChunkFrames::lay_out(const std::uint8_t* payload, std::size_t length, Channel channel,
                          std::uint32_t first_sequence, std::uint16_t session_id) {
  frame_count_ = 0;
  std::uint8_t* at = layout_.data();
  for (std::size_t offset = 0; offset < length; offset += kMaxFramePayload) {
    const std::size_t n = std::min(kMaxFramePayload, length - offset);
    std::uint8_t header[kFrameHeaderSize];
    write_frame_header(header,
                       {channel, first_sequence + static_cast<std::uint32_t>(frame_count_), session_id});
    std::memcpy(at, header, kFrameHeaderSize);
    std::memcpy(at + kFrameHeaderSize, payload + offset, n);
    frames_[frame_count_++] = {at, kFrameHeaderSize + n};
    at += kFrameHeaderSize + n;
  }
  whole_ = {layout_.data(), static_cast<std::size_t>(at - layout_.data())};
}

void ChunkFrames::add_whole(std::size_t viewer) {
  mmsghdr& message = messages_[message_count_];
  address(message, to_[viewer]);
  message.msg_hdr.msg_iov = &whole_;
  message.msg_hdr.msg_iovlen = 1;
  message.msg_hdr.msg_control = segment_control_;
  message.msg_hdr.msg_controllen = sizeof segment_control_;
  sent_[message_count_++] = {viewer, true};
}

void ChunkFrames::add_frames(std::size_t viewer) {
  address_frames(&messages_[message_count_], viewer);
  for (std::size_t i = 0; i < frame_count_; ++i) sent_[message_count_++] = {viewer, false};
}

void ChunkFrames::address_frames(mmsghdr* messages, std::size_t viewer) {
  for (std::size_t i = 0; i < frame_count_; ++i) {
    address(messages[i], to_[viewer]);
    messages[i].msg_hdr.msg_iov = &frames_[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
}

void ChunkFrames::send(int fd, std::span<const ViewerDestination> viewers, GsoRefusals& refusals) {
  message_count_ = 0;
  for (std::size_t v = 0; v < viewers.size() && v < to_.size(); ++v) {
    to_[v] = viewers[v].to;
    // One frame is one datagram either way.
    if (frame_count_ > 1 && !refusals.refused(viewers[v])) {
      add_whole(v);
    } else {
      add_frames(v);
    }
  }
  send_messages(fd, messages_.data(), message_count_, [&](std::size_t message, int error) {
    const Sent& refused = sent_[message];
    if (!refused.whole || !is_gso_refusal(error)) return;
    refusals.refuse(viewers[refused.viewer]);
    send_frames_alone(fd, refused.viewer);
  });
}

void ChunkFrames::send_frames_alone(int fd, std::size_t viewer) {
  address_frames(alone_.data(), viewer);
  send_messages(fd, alone_.data(), frame_count_);
}

}  // namespace qbx
