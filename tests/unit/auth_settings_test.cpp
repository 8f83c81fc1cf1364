// The server address: trimming rules, config.json's exact form, and reading it
// back at start. No network here: the client is never reached.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "services/auth_service.h"

namespace cp {
namespace {

namespace fs = std::filesystem;

// Refuses every request, so a test that sends something by mistake notices.
class NoNetwork final : public net::HttpClient {
 public:
  Result<net::Response> send(const net::Request&) override { return fail("no network in this test"); }
};

class AuthSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix gives each test its own folder, so no file from another test or another
    // run is read back.
    dir_ = fs::temp_directory_path() / ("auth-settings-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // config.json in a data directory that doesn't exist yet.
  std::string configPath() const { return AuthService::configFilePath((dir_ / "app" / "data").string()); }

  // Each call builds a new service over the same path, so a second instance sees only what the
  // first one wrote to disk.
  AuthService service() const { return AuthService(configPath(), std::make_unique<NoNetwork>()); }

  void writeConfig(const std::string& content) const {
    fs::create_directories(fs::path(configPath()).parent_path());
    // Binary mode keeps bytes such as the byte-order mark and the exact newlines unchanged.
    std::ofstream(configPath(), std::ios::binary) << content;
  }
  std::string readConfig() const {
    std::ifstream in(configPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST(AuthConfigPath, IsConfigJsonInTheDataDirectoryOrNothing) {
#ifdef _WIN32
  EXPECT_EQ(AuthService::configFilePath("C:\\程序\\data"), "C:\\程序\\data\\config.json");
#else
  EXPECT_EQ(AuthService::configFilePath("/opt/app/data"), "/opt/app/data/config.json");
#endif
  // An empty data directory gives an empty path, meaning no file at all, which noDataDir below
  // relies on.
  EXPECT_EQ(AuthService::configFilePath(""), "");
}

TEST_F(AuthSettings, StartsOnTheDefaultAddressWithoutAFile) {
  AuthService auth = service();
  EXPECT_EQ(*auth.GetServerURL(), "http://localhost:8081");
  EXPECT_FALSE(fs::exists(configPath()));  // reading never creates anything
}

// Trimming also removes Unicode spaces such as U+3000 and U+00A0. Slashes go after trimming, and
// only then is an empty result replaced, so "///" gives the default. Nothing checks that the text
// is a URL.
TEST_F(AuthSettings, SetServerURLTrimsDropsEverySlashAndFallsBackToTheDefault) {
  struct Case {
    std::string given, stored;
  };
  for (const Case& c : std::vector<Case>{
           {"  http://10.0.0.5:8081/base///  ", "http://10.0.0.5:8081/base"},
           {"\u3000\u00a0https://platform.example.org/\t\n", "https://platform.example.org"},
           {"http://a//b//", "http://a//b"},  // only the final run of "/" goes
           {"", "http://localhost:8081"},
           {" \u3000 ", "http://localhost:8081"},
           {"///", "http://localhost:8081"},
           {"not an address", "not an address"},
       }) {
    AuthService auth = service();
    EXPECT_EQ(*auth.SetServerURL(c.given), c.stored) << c.given;
    EXPECT_EQ(*auth.GetServerURL(), c.stored) << c.given;
    // A fresh service reads config.json back, proving that each stored form survives the round
    // trip through the file.
    EXPECT_EQ(*service().GetServerURL(), c.stored) << "read back: " << c.given;
  }
}

TEST_F(AuthSettings, WritesTheThreeLineFormWithTheHostsEscaping) {
  AuthService auth = service();
  (void)auth.SetServerURL("http://h/<a>&\"q\"\\\u2028x");
  EXPECT_EQ(readConfig(), "{\n  \"serverUrl\": \"http://h/\\u003ca\\u003e\\u0026\\\"q\\\"\\\\\\u2028x\"\n}");
#ifndef _WIN32  // Windows files have no mode bits
  // Mode 0644: the owner reads and writes, and everyone else only reads.
  EXPECT_EQ(fs::status(configPath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
#endif

  (void)auth.SetServerURL("");
  // The default address is written out; the file is not removed.
  EXPECT_EQ(readConfig(), "{\n  \"serverUrl\": \"http://localhost:8081\"\n}");
  // Only the file itself in the folder: no temporary left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(configPath()).parent_path()), {}), 1);
}

TEST_F(AuthSettings, ReadsTheFileAtStartByTheJsonRules) {
  struct Case {
    std::string content, address;
  };
  // The key matches in any letter case, and other members are ignored. Anything other than one
  // JSON object holding a string serverUrl falls back to the default: a leading byte-order mark,
  // trailing text and an array all do. A blank value is checked before the slashes go, so "///"
  // loads as empty.
  for (const Case& c : std::vector<Case>{
           {R"({"serverUrl":" http://s:1/api// "})", "http://s:1/api"},
           {R"({"SERVERURL":"http://upper:2"})", "http://upper:2"},
           {R"({"serverUrl":"http://x:3","other":[1,{"a":null}]})", "http://x:3"},
           {R"({"serverUrl":"///"})", ""},  // emptied after the check: no address at all
           {R"({"serverUrl":"   "})", "http://localhost:8081"},
           {R"({"serverUrl":null})", "http://localhost:8081"},
           {R"({"serverUrl":8081})", "http://localhost:8081"},
           {"\xEF\xBB\xBF{\"serverUrl\":\"http://bom:4\"}", "http://localhost:8081"},
           {R"({"serverUrl":"http://x:5"} trailing)", "http://localhost:8081"},
           {"", "http://localhost:8081"},
           {"[\"http://x:6\"]", "http://localhost:8081"},
       }) {
    writeConfig(c.content);
    EXPECT_EQ(*service().GetServerURL(), c.address) << c.content;
    EXPECT_EQ(readConfig(), c.content) << "a damaged file stays as it is";
  }
}

TEST_F(AuthSettings, AnUnwritableFolderKeepsTheAddressForThisRunOnly) {
  // A plain file where the data folder's parent would go makes creating the folders fail.
  std::ofstream(dir_ / "blocker") << "a file where the data folder would go";
  AuthService auth(AuthService::configFilePath((dir_ / "blocker" / "data").string()), std::make_unique<NoNetwork>());
  // The failed write is not reported: the trimmed address is returned and kept for this run.
  EXPECT_EQ(*auth.SetServerURL("http://kept:9/"), "http://kept:9");
  EXPECT_EQ(*auth.GetServerURL(), "http://kept:9");

  // With an empty config path nothing is written at all, yet the address is still kept in memory.
  AuthService noDataDir("", std::make_unique<NoNetwork>());
  EXPECT_EQ(*noDataDir.SetServerURL("http://nowhere:1"), "http://nowhere:1");
  EXPECT_EQ(*noDataDir.GetServerURL(), "http://nowhere:1");
}

}  // namespace
}  // namespace cp
