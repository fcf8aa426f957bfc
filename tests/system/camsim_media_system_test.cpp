// camsim's card over FTP in the camera rig, seen from the box's side of the
// network as the daemon's media listing sees it: anonymous, names-only
// listings of the camera's folders and downloads, while the box's commands
// record, shoot and format.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/camera_packets.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::command_packet;
using test::Process;
namespace fs = std::filesystem;

constexpr std::uint16_t kControlPort = 5678;
constexpr std::uint16_t kFtpPort = 21;
constexpr auto kStartTimeout = 30s;  // Python's start on a busy machine
constexpr auto kEffectTimeout = 5s;
const std::string kFtpRoot = std::string("ftp://") + test::kCameraVideoAddress;

Bytes button_report(std::uint8_t byte0) {
  Bytes payload = {byte0, 0, 0, 0, 0, 0x91, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 9; ++i) payload[9] ^= payload[i];
  return command_packet(0x02, 0x09, 0x01, 0x01, payload);
}

const Bytes kVideoMode = command_packet(0x09, 0x01, 0x02, 0x10, {0x01});
const Bytes kPhotoMode = command_packet(0x09, 0x01, 0x02, 0x10, {0x00});
const Bytes kRecordStart = button_report(0x0C);
const Bytes kRecordStop = button_report(0x04);
const Bytes kShutter = button_report(0x30);
const Bytes kRelease = button_report(0x00);
const Bytes kFormatCard = command_packet(0x02, 0x01, 0x02, 0x72, {});

std::size_t append_to(char* data, std::size_t size, std::size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

std::size_t read_from(char* buffer, std::size_t size, std::size_t count, void* text) {
  auto* rest = static_cast<std::string*>(text);
  const std::size_t length = std::min(size * count, rest->size());
  rest->copy(buffer, length);
  rest->erase(0, length);
  return length;
}

struct Curl {
  Curl() : handle(curl_easy_init()) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  }
  ~Curl() { curl_easy_cleanup(handle); }
  Curl(const Curl&) = delete;
  Curl& operator=(const Curl&) = delete;
  bool perform(const std::string& url) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    return curl_easy_perform(handle) == CURLE_OK;
  }
  CURL* handle;
};

// A download, or with `names_only` a folder's NLST listing, as anonymous;
// nothing when the transfer failed.
std::optional<std::string> ftp_get(const std::string& path, bool names_only = false) {
  Curl curl;
  std::string body;
  curl_easy_setopt(curl.handle, CURLOPT_DIRLISTONLY, names_only ? 1L : 0L);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, append_to);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &body);
  if (!curl.perform(kFtpRoot + path)) return std::nullopt;
  return body;
}

bool ftp_put(const std::string& path, std::string content) {
  Curl curl;
  curl_easy_setopt(curl.handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl.handle, CURLOPT_READFUNCTION, read_from);
  curl_easy_setopt(curl.handle, CURLOPT_READDATA, &content);
  return curl.perform(kFtpRoot + path);
}

using Names = std::vector<std::string>;

// The names of a folder's listing in the order served (curl may have made
// its CRLF line ends LF); nothing when the listing failed.
std::optional<Names> ftp_names(const std::string& folder) {
  const std::optional<std::string> listing = ftp_get(folder, true);
  if (!listing) return std::nullopt;
  Names names;
  std::size_t start = 0;
  for (std::size_t end; (end = listing->find('\n', start)) != std::string::npos; start = end + 1) {
    names.push_back(listing->substr(start, end - start));
    if (names.back().ends_with('\r')) names.back().pop_back();
  }
  return names;
}

std::string describe(const std::optional<Names>& names) {
  if (!names) return "(listing failed)";
  std::string text;
  for (const std::string& name : *names) text += name + " ";
  return text;
}

bool ftp_accepts() {
  return static_cast<bool>(test::tcp_connect({test::kCameraVideoAddress, kFtpPort}, 1s));
}

bool pyftpdlib_installed() {
  Process python({"/usr/bin/python3", "-c", "import pyftpdlib"});
  return python.wait_exit(kStartTimeout) == 0;
}

class CamsimMediaSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pyftpdlib_installed()) GTEST_SKIP() << "python3-pyftpdlib is not installed (make deps)";
    ASSERT_TRUE(rig_.ready());
  }

  // The control port opens only once the FTP server accepts connections.
  Process start_camsim(std::vector<std::string> options) {
    options.insert(options.begin(), test::bin_path("camsim"));
    Process camsim = rig_.start_in_camera(options);
    EXPECT_TRUE(camsim.wait_for_output("listening on 192.168.1.2:5678\n", kStartTimeout))
        << camsim.output() << camsim.errors();
    return camsim;
  }

  test::CameraRig rig_;
};

TEST_F(CamsimMediaSystemTest, TheCardIsServedReadOnlyAndFollowsRecordingsShotsAndFormatting) {
  const fs::path card = fs::path(test::sandbox_dir()) / "card";
  Process camsim = start_camsim({"--ftp", "--media", card.string()});
  EXPECT_EQ(ftp_names("/"), Names{"DCIM"});
  EXPECT_EQ(ftp_names("/DCIM/"), (Names{"100MEDIA", "MISC"}));
  EXPECT_EQ(ftp_names("/DCIM/100MEDIA/"), Names{});
  EXPECT_EQ(ftp_names("/DCIM/MISC/"), Names{});

  const UniqueFd box = test::tcp_connect({test::kCameraControlAddress, kControlPort}, kEffectTimeout);
  ASSERT_TRUE(box);
  for (const Bytes& command :
       {kVideoMode, kRecordStart, kRelease, kRecordStop, kRelease, kPhotoMode, kShutter, kRelease})
    ASSERT_TRUE(test::send_all(box.get(), {reinterpret_cast<const char*>(command.data()), command.size()}));
  const Names written = {"DJI_0001.MOV", "DJI_0002.JPG"};
  std::optional<Names> listed;
  EXPECT_TRUE(
      test::wait_until([&] { return (listed = ftp_names("/DCIM/100MEDIA/")) == written; }, kEffectTimeout))
      << describe(listed) << camsim.output() << camsim.errors();

  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    const std::optional<std::string> content = ftp_get("/DCIM/100MEDIA/" + name);
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->empty());
    EXPECT_EQ(content, test::read_file(card / "DCIM/100MEDIA" / name));
  }
  EXPECT_FALSE(ftp_put("/DCIM/100MEDIA/DJI_0003.JPG", "from the box")) << "anonymous may only read";
  EXPECT_FALSE(fs::exists(card / "DCIM/100MEDIA/DJI_0003.JPG"));

  ASSERT_TRUE(
      test::send_all(box.get(), {reinterpret_cast<const char*>(kFormatCard.data()), kFormatCard.size()}));
  EXPECT_TRUE(
      test::wait_until([&] { return (listed = ftp_names("/DCIM/100MEDIA/")) == Names{}; }, kEffectTimeout))
      << "formatting empties the card: " << describe(listed);
}

// Also when camsim is killed and cannot stop the server itself.
TEST_F(CamsimMediaSystemTest, TheFtpServerEndsWithCamsim) {
  struct Case {
    int signal_number;
    int exit_code;
  };
  for (const Case& c : {Case{SIGTERM, 0}, Case{SIGINT, 0}, Case{SIGKILL, 128 + SIGKILL}}) {
    SCOPED_TRACE(c.signal_number);
    Process camsim = start_camsim({"--ftp"});
    ASSERT_TRUE(ftp_accepts());
    ASSERT_TRUE(camsim.signal(c.signal_number));
    EXPECT_EQ(camsim.wait_exit(kEffectTimeout), c.exit_code) << camsim.errors();
    EXPECT_TRUE(test::wait_until([] { return !ftp_accepts(); }, kEffectTimeout)) << "the server still runs";
  }
}

}  // namespace
}  // namespace qbx
