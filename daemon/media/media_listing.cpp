#include "daemon/media/media_listing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <thread>

#include "common/log.h"
#include "common/printable_text.h"
#include "common/relaxed.h"
#include "common/thread.h"
#include "common/tool_runner.h"

namespace qbx {

namespace {

// Beyond curl's own limits: its start and end.
constexpr std::chrono::milliseconds kToolMargin{2000};

std::string seconds_text(std::chrono::milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(time.count() / 1000),
                static_cast<long long>(time.count() % 1000));
  return text;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

bool ListingText::append(const char* data, std::size_t n) {
  const std::size_t room = capacity_ - 1 - text_.size();
  text_.append(data, std::min(n, room));
  if (n > room) full_ = true;
  return !full_;
}

void ListingText::keep_whole_lines() {
  const std::size_t last_break = text_.rfind('\n');
  text_.resize(last_break == std::string::npos ? 0 : last_break + 1);
}

bool is_media_folder_name(std::string_view name) {
  const auto walks_or_breaks = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F;
  };
  return !name.empty() && name != "." && name.find("..") == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), walks_or_breaks);
}

// Every byte but the unreserved ones as %XX: no "?", "#", ";" or "%" of a
// name is read as part of the URL's syntax.
std::optional<std::string> media_folder_url(const std::string& root, const std::string& folder) {
  if (!is_media_folder_name(folder)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = root;
  for (const char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0F];
    }
  }
  return url + "/";
}

// The transfer runs in curl, a process of its own: the daemon stays free of
// libcurl and its TLS libraries, which would take twice the memory of the
// rest of it, for a listing after each recording. The URL is one argument,
// read as a URL alone (no globbing, FTP only), and no curlrc is read.
Listing ftp_list(const std::string& url, std::size_t capacity, const MediaServer& server) {
  Listing listing;
  if (capacity == 0) return listing;
  const std::string connect_limit = seconds_text(server.connect_time_limit);
  const std::string transfer_limit = seconds_text(server.transfer_time_limit);
  ToolOutput curl({"curl", "--disable", "--silent", "--list-only", "--location", "--globoff", "--proto",
                   "=ftp", "--proto-redir", "=ftp", "--connect-timeout", connect_limit.c_str(), "--max-time",
                   transfer_limit.c_str(), "--url", url.c_str()},
                  server.transfer_time_limit + kToolMargin);
  if (!curl.started()) return listing;
  ListingText receiver(capacity);
  std::array<char, 4096> piece;
  for (std::size_t n; (n = curl.read_some(piece.data(), piece.size())) > 0;) {
    if (!receiver.append(piece.data(), n)) break;
  }
  const int status = curl.finish();
  if (status != 0 && !receiver.full()) {
    log_line("FTP list failed\n");
    listing.failed = true;
  }
  if (status != 0 || receiver.full()) receiver.keep_whole_lines();
  listing.text = receiver.take();
  return listing;
}

// FTP servers end their lines with CR LF; the CR is no part of a name.
std::string last_line_with(std::string_view listing, std::string_view part) {
  std::string_view found;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.find(part) != std::string_view::npos) found = line;
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
  return std::string(found.substr(0, MediaListing::kNameCapacity - 1));
}

void MediaListing::start_media_listing() {
  log_line("Init FTP\n");
  refresh_requested_.store(false, std::memory_order_relaxed);
  start_detached_thread([this] {
    for (;;) {
      serve_request();
      std::this_thread::sleep_for(kRequestPeriod);
    }
  });
}

void MediaListing::serve_request() {
  if (refresh_requested_.exchange(false, std::memory_order_relaxed)) refresh_last_media();
}

// The camera numbers its folders and files upwards and its server lists them
// in that order, so the last of the last folder is the newest; no dates
// need to be read.
void MediaListing::refresh_last_media() {
  const std::string folder = last_line_with(ftp_list(server_.root, kListingCapacity, server_).text, "MEDIA");
  const std::string file = folder.empty() ? std::string() : last_file_in(folder);
  keep_last_media(folder, file);
}

// A folder whose name could lead elsewhere is not listed: it has no files.
std::string MediaListing::last_file_in(const std::string& folder) {
  const std::optional<std::string> url = media_folder_url(server_.root, folder);
  if (!url) {
    log_line(refused_name_log_, "FTP: folder name refused: %s\n", printable(folder).c_str());
    return {};
  }
  return last_line_with(ftp_list(*url, kListingCapacity, server_).text, "");
}

void MediaListing::keep_last_media(const std::string& folder, const std::string& file) {
  if (folder.empty() || file.empty()) {
    log_line("FTP: empty result\n");
    store_result("");
    return;
  }
  const std::string result = folder + "/" + file;
  store_result(result);
  log_line("%s\n", printable(result.substr(0, sizeof records_.hud_record().last_media_file - 1)).c_str());
}

// At most 39 characters: the status message and the HUD show no more.
void MediaListing::store_result(std::string_view text) {
  store_text_relaxed(records_.hud_record().last_media_file, text);
}

}  // namespace qbx
