// The media listing against a real anonymous FTP server (Debian's pyftpdlib)
// on the sandbox's loopback, serving a card laid out by each case.
#include "daemon/media/media_listing.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/printable_text.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kFtpPort = 2121;
constexpr auto kServerStart = 20s;
const std::filesystem::path kCard = "/run/card";

// The card's files, each a path below the card's root; a path that ends in
// '/' is an empty folder.
void lay_out_card(const std::vector<std::string>& paths) {
  std::filesystem::remove_all(kCard);
  std::filesystem::create_directories(kCard / "DCIM");
  for (const std::string& path : paths) {
    const std::filesystem::path file = kCard / path;
    if (path.back() == '/') {
      std::filesystem::create_directories(file);
    } else {
      std::filesystem::create_directories(file.parent_path());
      test::write_file(file, "data");
    }
  }
}

class MediaListingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::create_directories(kCard);
    server_ = new test::Process({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                                 std::to_string(kFtpPort), "-d", kCard.string()});
    ASSERT_TRUE(test::wait_until(
        [] {
          return bool(test::tcp_connect({"127.0.0.1", kFtpPort}, 1s));
        },
        kServerStart))
        << server_->errors();
  }
  static void TearDownTestSuite() { delete server_; }

  // Runs a refresh; gives what it logged.
  std::string refresh() {
    testing::internal::CaptureStderr();
    listing_.refresh_last_media();
    return testing::internal::GetCapturedStderr();
  }
  std::string result() const { return hud_.last_media_file; }

  static inline test::Process* server_ = nullptr;
  const MediaServer server_address_{"ftp://127.0.0.1:" + std::to_string(kFtpPort) + "/DCIM/", 3000ms,
                                    10000ms};
  HudRecord hud_{};
  Records records_{hud_};
  MediaListing listing_{records_, server_address_};
};

TEST_F(MediaListingTest, TheLastFileOfTheLastMediaFolder) {
  const std::string long_name(150, 'v');
  const struct {
    const char* label;
    std::vector<std::string> card;
    std::string result;
    std::string log;
  } cases[] = {
      {"three folders",
       {"DCIM/100MEDIA/DJI_0001.MOV", "DCIM/MISC/", "DCIM/101MEDIA/DJI_0001.MOV",
        "DCIM/101MEDIA/DJI_0002.JPG"},
       "101MEDIA/DJI_0002.JPG",
       "101MEDIA/DJI_0002.JPG\n"},
      {"no media folder", {"DCIM/MISC/notes.txt"}, "", "FTP: empty result\n"},
      {"an empty media folder", {"DCIM/100MEDIA/"}, "", "FTP: empty result\n"},
      {"a result longer than 39 characters is cut",
       {"DCIM/100MEDIA/DJI_0001_with_a_long_description.MOV"},
       "100MEDIA/DJI_0001_with_a_long_descripti",
       "100MEDIA/DJI_0001_with_a_long_descripti\n"},
      {"a name of 150 characters",
       {"DCIM/100MEDIA/" + long_name},
       "100MEDIA/" + long_name.substr(0, 30),
       "100MEDIA/" + long_name.substr(0, 30) + "\n"},
      {"a folder whose name needs escaping",
       {"DCIM/100 MEDIA#1/DJI_0003.JPG"},
       "100 MEDIA#1/DJI_0003.JPG",
       "100 MEDIA#1/DJI_0003.JPG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    lay_out_card(c.card);
    copy_text(hud_.last_media_file, "old/name");
    EXPECT_EQ(refresh(), c.log);
    EXPECT_EQ(result(), c.result);
  }
}

TEST_F(MediaListingTest, SeveralRequestsBeforeTheWorkerLooksMakeOneRefresh) {
  lay_out_card({"DCIM/100MEDIA/DJI_0001.JPG"});
  for (int i = 0; i < 3; ++i) listing_.request_media_listing();
  testing::internal::CaptureStderr();
  listing_.serve_request();
  listing_.serve_request();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "100MEDIA/DJI_0001.JPG\n");
}

TEST_F(MediaListingTest, AListingLongerThanItsBufferKeepsItsWholeLines) {
  std::vector<std::string> card;
  for (int i = 0; i < 40; ++i) card.push_back("DCIM/100MEDIA/DJI_" + std::to_string(1000 + i) + ".JPG");
  lay_out_card(card);
  const Listing listing = ftp_list(server_address_.root + "100MEDIA/", 100, server_address_);
  EXPECT_FALSE(listing.failed);
  ASSERT_FALSE(listing.text.empty());
  EXPECT_LT(listing.text.size(), 100u);
  EXPECT_EQ(listing.text.back(), '\n');
  std::istringstream lines(listing.text);
  int names = 0;
  for (std::string line; std::getline(lines, line); ++names) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_EQ(line, "DJI_" + std::to_string(1000 + names) + ".JPG") << "whole names only";
  }
  EXPECT_GT(names, 5);
}

TEST(MediaListing, LastLineWith) {
  const std::string long_line(150, 'n');
  const struct {
    std::string listing;
    std::string part;
    std::string line;
  } cases[] = {
      {"100MEDIA\r\nMISC\r\n101MEDIA\r\n", "MEDIA", "101MEDIA"},
      {"100MEDIA\nMISC\n", "MEDIA", "100MEDIA"},
      {"a\nb\n\n\r\n", "", "b"},
      {"no line break", "", "no line break"},
      {"", "", ""},
      {long_line + "\n", "", long_line.substr(0, MediaListing::kNameCapacity - 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(last_line_with(c.listing, c.part), c.line) << c.listing;
}

// curl decodes a URL's escapes before it splits its path into folders, so a
// name that holds "/" or ".." is refused rather than escaped.
TEST(MediaListing, AFolderNameBecomesOnePathSegmentOrNone) {
  const struct {
    std::string folder;
    std::optional<std::string> url;
  } cases[] = {
      {"101MEDIA", "ftp://cam/DCIM/101MEDIA/"},
      {"a-b.c_d~e", "ftp://cam/DCIM/a-b.c_d~e/"},
      {"x y?z#w%", "ftp://cam/DCIM/x%20y%3Fz%23w%25/"},
      {"[1-9]{a,b};type=d", "ftp://cam/DCIM/%5B1-9%5D%7Ba%2Cb%7D%3Btype%3Dd/"},
      {"\xC3\xA9", "ftp://cam/DCIM/%C3%A9/"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"../../etc", std::nullopt},
      {"a/b", std::nullopt},
      {"/", std::nullopt},
      {"..MEDIA", std::nullopt},
      {"a\\..\\b", std::nullopt},
      {"\xC3\xA9\r\n", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"a\x7F", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(media_folder_url("ftp://cam/DCIM/", c.folder), c.url) << printable(c.folder).c_str();
  }
}

// A server that lists what it likes as the media folders, and notes every
// command it gets.
class HostileListingTest : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kPort = 2122;
  static inline const std::filesystem::path kNames = "/run/listed-names";
  static inline const std::filesystem::path kCommands = "/run/ftp-commands";

  static void SetUpTestSuite() {
    std::filesystem::create_directories(kCard);
    server_ = new test::Process({"/usr/bin/python3", test::source_path("tests/support/listing_ftp_server"),
                                 std::to_string(kPort), kCard.string(), kNames.string(), kCommands.string()});
    ASSERT_TRUE(test::wait_until(
        [] {
          return bool(test::tcp_connect({"127.0.0.1", kPort}, 1s));
        },
        kServerStart))
        << server_->errors();
  }
  static void TearDownTestSuite() { delete server_; }

  // The folders that the server changed into, in order.
  static std::vector<std::string> folders_entered() {
    std::vector<std::string> folders;
    std::istringstream commands(test::read_file(kCommands).value_or(""));
    for (std::string line; std::getline(commands, line);) {
      if (line.rfind("CWD ", 0) == 0) folders.push_back(line.substr(4));
    }
    return folders;
  }

  static inline test::Process* server_ = nullptr;
  test::FakeClock clock_;
  HudRecord hud_{};
  Records records_{hud_};
  MediaListing listing_{
      records_, {"ftp://127.0.0.1:" + std::to_string(kPort) + "/DCIM/", 3000ms, 10000ms}, &clock_};
};

TEST_F(HostileListingTest, AFolderNameThatCouldLeadOutOfTheMediaRootIsNeverEntered) {
  const std::string escaped_syntax = "100 MEDIA?#;type=d%41";
  lay_out_card({"DCIM/101MEDIA/DJI_0001.JPG", "DCIM/" + escaped_syntax + "/DJI_0002.JPG"});
  const struct {
    const char* label;
    std::string folder;
    std::string result;  // none: refused
  } cases[] = {
      {"a camera's folder", "101MEDIA", "101MEDIA/DJI_0001.JPG"},
      {"URL syntax, escaped", escaped_syntax, escaped_syntax + "/DJI_0002.JPG"},
      {"slashes and steps up", "../../etc/MEDIA", ""},
      {"steps up after the name", "101MEDIA/../../..", ""},
      {"an absolute path", "/etc/MEDIA", ""},
      {"backslashes and steps up", "..\\..\\MEDIA", ""},
      {"a step up in the name", "..MEDIA", ""},
      {"a control character", "101MEDIA\x01", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::write_file(kNames, c.folder + "\r\n");
    std::filesystem::remove(kCommands);
    clock_.advance(1000);  // each refusal is logged
    testing::internal::CaptureStderr();
    listing_.refresh_last_media();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(hud_.last_media_file), c.result);
    if (c.result.empty()) {
      EXPECT_EQ(log, "FTP: folder name refused: " + std::string(printable(c.folder).view()) +
                         "\nFTP: empty result\n");
      EXPECT_EQ(folders_entered(), std::vector<std::string>{"DCIM"}) << "the media root's listing only";
    } else {
      EXPECT_EQ(folders_entered(), (std::vector<std::string>{"DCIM", "DCIM", c.folder})) << log;
    }
  }
}

TEST(MediaListing, AServerThatIsNotThereGivesAnEmptyResult) {
  // One refuses the connection; the other takes it but never greets.
  const UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent.get(), 4), 0);
  const std::uint16_t silent_port = test::local_port(silent.get());
  for (const std::uint16_t port : {std::uint16_t{1}, silent_port}) {
    SCOPED_TRACE(port);
    HudRecord hud{};
    Records records(hud);
    copy_text(hud.last_media_file, "old/name");
    MediaListing listing(records, {"ftp://127.0.0.1:" + std::to_string(port) + "/DCIM/", 1000ms, 1000ms});
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    listing.refresh_last_media();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FTP list failed\nFTP: empty result\n");
    EXPECT_STREQ(hud.last_media_file, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "bounded by the time limits";
  }
}

}  // namespace
}  // namespace qbx
