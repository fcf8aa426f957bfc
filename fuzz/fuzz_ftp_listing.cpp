// The camera's FTP listings as the media listing reads them: the listing of
// the media folders, then that of the last media folder, each arriving in
// chunks into a bounded buffer that may be cut short; the name kept must fit
// the HUD record's field. Input: the chunks of the two listings, a series of
// datagrams (see for_each_datagram) whose empty one ends the first listing;
// the first byte says whether each transfer failed after its last chunk
// (bit 0, bit 1) and how small the buffer is (bits 2-7).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "daemon/media/media_listing.h"
#include "daemon/state/records.h"
#include "fuzz/daemon_rig.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Transfer {
  explicit Transfer(std::size_t room) : text(room), capacity(room) {}
  qbx::ListingText text;
  std::size_t capacity;
  bool stopped = false;

  void receive(const std::uint8_t* chunk, std::size_t n) {
    if (stopped) return;
    stopped = !text.append(reinterpret_cast<const char*>(chunk), n);
  }
  std::string finish(bool failed) {
    if (failed || stopped) text.keep_whole_lines();
    std::string listing = text.take();
    require(listing.size() < capacity);
    return listing;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  // The daemon's buffer, or a small one so that the fuzzer reaches its end.
  const std::size_t capacity = (flags >> 2) == 0 ? qbx::MediaListing::kListingCapacity : (flags >> 2) * 4u;
  Transfer folders(capacity);
  Transfer files(capacity);
  Transfer* current = &folders;
  qbx::fuzz::for_each_datagram(data + 1, size - 1, [&](const std::uint8_t* chunk, std::size_t n) {
    if (n == 0) {
      current = &files;
      return;
    }
    current->receive(chunk, n);
  });
  const std::string folder = qbx::last_line_with(folders.finish((flags & 1) != 0), "MEDIA");
  constexpr const char* kRoot = "ftp://192.168.1.3/DCIM/";
  if (const std::optional<std::string> url = qbx::media_folder_url(kRoot, folder)) {
    // One folder right below the root, also once curl has decoded the URL.
    require(url->find_first_of("/?#", std::strlen(kRoot)) == url->size() - 1);
    require(url->find("%2F") == std::string::npos && url->find("..") == std::string::npos);
  }
  const std::string file = qbx::last_line_with(files.finish((flags & 2) != 0), "");
  require(folder.size() < qbx::MediaListing::kNameCapacity && file.size() < qbx::MediaListing::kNameCapacity);
  qbx::HudRecord hud{};
  qbx::Records records(hud);
  qbx::MediaListing media(records);
  media.keep_last_media(folder, file);
  require(strnlen(hud.last_media_file, sizeof hud.last_media_file) < sizeof hud.last_media_file);
  return 0;
}
