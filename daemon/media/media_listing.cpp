#include "daemon/media/media_listing.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "common/log.h"
#include "common/printable_text.h"
#include "common/relaxed.h"
#include "common/thread.h"

namespace qbx {

namespace {

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t bytes = size * count;
  return static_cast<ListingText*>(user)->append(data, bytes) ? bytes : 0;  // 0 ends the transfer
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A folder name from the server's listing, as one path segment.
std::string path_segment(CURL* curl, const std::string& name) {
  const std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(curl, name.c_str(), static_cast<int>(name.size())), &curl_free);
  return escaped != nullptr ? std::string(escaped.get()) : std::string();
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

std::string media_folder_url(const std::string& root, const std::string& folder) {
  const CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  return root + (curl ? path_segment(curl.get(), folder) : folder) + "/";
}

Listing ftp_list(const std::string& url, std::size_t capacity, const MediaServer& server) {
  Listing listing;
  const CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl || capacity == 0) return listing;
  ListingText receiver(capacity);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &receive);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(server.connect_time_limit.count()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(server.transfer_time_limit.count()));
  const CURLcode result = curl_easy_perform(curl.get());
  if (result != CURLE_OK && !receiver.full()) {
    log_line("FTP list failed\n");
    listing.failed = true;
  }
  if (result != CURLE_OK) receiver.keep_whole_lines();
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
  // Before the worker exists: libcurl's global set-up is not thread-safe.
  curl_global_init(CURL_GLOBAL_DEFAULT);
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

// The newest file is taken to be the last name of the last media folder in
// the server's order, as the camera numbers them.
void MediaListing::refresh_last_media() {
  const std::string folder = last_line_with(ftp_list(server_.root, kListingCapacity, server_).text, "MEDIA");
  std::string file;
  if (!folder.empty()) {
    file =
        last_line_with(ftp_list(media_folder_url(server_.root, folder), kListingCapacity, server_).text, "");
  }
  keep_last_media(folder, file);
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
