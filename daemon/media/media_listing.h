// The camera's newest media file by name ("folder/file" in the HUD record,
// which the status loop reports). Every recording and shot asks for it
// anew; a worker answers at most once a second, since a listing over the
// camera's FTP takes a while and a burst of shots needs only the last.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/log.h"
#include "daemon/camera/media_refresh.h"
#include "daemon/state/records.h"

namespace qbx {

// Where and how long to look.
struct MediaServer {
  // The folder that holds the media folders, with its trailing slash.
  std::string root = "ftp://192.168.1.3/DCIM/";
  // A camera that is gone must not hold the worker for long.
  std::chrono::milliseconds connect_time_limit{3000};
  std::chrono::milliseconds transfer_time_limit{10000};
};

// What a names-only listing gave: its text (at most capacity - 1 bytes, cut
// after its last whole line when the server sent more) and whether the
// transfer failed.
struct Listing {
  std::string text;
  bool failed = false;
};

Listing ftp_list(const std::string& url, std::size_t capacity, const MediaServer& server);

// A listing's bytes as they arrive: at most `capacity` (> 0) - 1 of them.
class ListingText {
 public:
  explicit ListingText(std::size_t capacity) : capacity_(capacity) {}
  // Keeps what fits; false once the listing is full, when the transfer
  // must stop.
  bool append(const char* data, std::size_t n);
  bool full() const { return full_; }
  // A listing cut short keeps its whole lines only: a part of a name is no
  // name.
  void keep_whole_lines();
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::size_t capacity_;
  bool full_ = false;
};

// Whether a name the server listed can be a folder of the camera's: not
// empty, not "." and without "/", "\\", ".." and control characters, so
// that it names one folder right below the media root.
bool is_media_folder_name(std::string_view name);

// The address of a media folder that the server listed under `root`: the
// name escaped as one path segment. Nothing for a name that is no media
// folder's: curl decodes the escapes before it splits the path, so an
// escaped "/" would still lead elsewhere.
std::optional<std::string> media_folder_url(const std::string& root, const std::string& folder);

class MediaListing final : public MediaRefresh {
 public:
  static constexpr std::size_t kListingCapacity = 65000;
  static constexpr std::size_t kNameCapacity = 100;  // with the terminator
  static constexpr auto kRequestPeriod = std::chrono::seconds(1);

  // `clock` paces the log lines that the server's listings cause; without
  // one, the system's.
  explicit MediaListing(Records& records, MediaServer server = {}, const Clock* clock = nullptr)
      : records_(records), server_(std::move(server)), refused_name_log_(clock) {}
  MediaListing(const MediaListing&) = delete;
  MediaListing& operator=(const MediaListing&) = delete;

  void start_media_listing();
  // Asks for the camera's media to be listed again; the worker looks at the
  // requests once a second, so several in a second make one listing.
  void request_media_listing() override { refresh_requested_.store(true, std::memory_order_relaxed); }

  // One pass of the worker: a refresh if one was asked for.
  void serve_request();
  // Lists the media folders and then the last of them, and keeps the last
  // file's name, or clears it when there is none.
  void refresh_last_media();
  // Keeps "folder/file" as the newest media, or clears it when either name
  // is empty.
  void keep_last_media(const std::string& folder, const std::string& file);

 private:
  std::string last_file_in(const std::string& folder);
  void store_result(std::string_view text);

  Records& records_;
  const MediaServer server_;
  std::atomic<bool> refresh_requested_{false};
  LogLimiter refused_name_log_;
};

// The last non-empty line of a listing that contains `part` (any line for
// an empty `part`), without its line end, cut to kNameCapacity - 1
// characters.
std::string last_line_with(std::string_view listing, std::string_view part);

}  // namespace qbx
