#include "runtime/auto_update.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "runtime/runtime_test_fixture.h"
#include "testing/fake_service.h"

namespace velmar {
namespace {

constexpr const char* MANIFEST_PATH = "/api/v1/client/update-manifest";

using StartupUpdates = RuntimeFixture;

TEST_F(StartupUpdates, DisabledServiceGivesTheInitialRecordWithoutRequest) {
  FakeService service;
  write_local_file(Json{{"server", Json{{"enabled", false}, {"base_url", service.base_url()}}}});
  const UpdateCheckStatus status = check_startup_updates(false);
  EXPECT_EQ(status.dump(),
            R"({"checked":false,"entry_updated":false,"full_update_started":false,"error":""})");
  EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(StartupUpdates, ManifestWithoutReleaseIsCheckedAndStartsNothing) {
  FakeService service;
  service.on("GET", MANIFEST_PATH, FakeReply::json(Json::object()));
  enable_service(service.base_url() + "//");
  write_file_bytes(program_dir() / "entry_catalog.json", R"({"version": 7})");
  const UpdateCheckStatus status = check_startup_updates(false);
  EXPECT_EQ(status.dump(),
            R"({"checked":true,"entry_updated":false,"full_update_started":false,"error":""})");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query_value("client_version"), "2026v03.10");
  EXPECT_EQ(requests[0].query_value("entry_version"), "7");
}

TEST_F(StartupUpdates, FailedManifestTwiceReportsTheLastErrorAfterOnePause) {
  FakeService service;
  service.on("GET", MANIFEST_PATH, FakeReply::json(Json::array()));
  enable_service(service.base_url());
  const UpdateCheckStatus status = check_startup_updates(false);
  EXPECT_FALSE(status["checked"].get<bool>());
  EXPECT_EQ(status["error"].get<std::string>(), "更新服务器返回内容无效。");
  EXPECT_EQ(service.count("GET", MANIFEST_PATH), 2u);
  EXPECT_EQ(clock_.sleeps(), std::vector<double>{0.8});
}

TEST_F(StartupUpdates, ANewerReleaseIsReportedSinceThisBuildCannotInstallIt) {
  struct Case {
    const char* name;
    Json manifest;
    std::string error;
  };
  const std::string newer =
      "服务器已有新版本 2026v04.01，但当前版本还不能自动安装，请手动下载安装新版本。";
  const Case cases[] = {
      {"newer release", {{"client", {{"version", "2026v04.01"}, {"url", "/f.zip"}}}}, newer},
      {"longer key is newer",
       {{"client", {{"version", "2026v03.10.1"}}}},
       "服务器已有新版本 2026v03.10.1，但当前版本还不能自动安装，请手动下载安装新版本。"},
      {"equal key", {{"client", {{"version", "2026v3.10"}}}}, ""},
      {"older release", {{"client", {{"version", "2026v03.9"}}}}, ""},
      {"no release", {{"entry", {{"version", 9}}}}, ""},
      {"release without version", {{"client", {{"url", "/f.zip"}}}}, ""},
      {"release that is no record", {{"client", "2027"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.on("GET", MANIFEST_PATH, FakeReply::json(c.manifest));
    enable_service(service.base_url());
    const UpdateCheckStatus status = check_startup_updates(false);
    EXPECT_TRUE(status["checked"].get<bool>());
    EXPECT_FALSE(status["full_update_started"].get<bool>());
    EXPECT_EQ(status["error"].get<std::string>(), c.error);
  }
}

TEST(VersionKey, DigitRunsInOrderWithoutLeadingZeros) {
  struct Case {
    Json value;
    VersionKey key;
  };
  const Case cases[] = {
      {"2026v03.10", {"2026", "3", "10"}},
      {"version 2.0 beta 3", {"2", "0", "3"}},
      {2027, {"2027"}},
      {"２０２６ｖ３", {"2026", "3"}},  // full-width digits count by their value
      {"99999999999999999999999.1", {"99999999999999999999999", "1"}},
      {nullptr, {}},
      {"", {}},
      {false, {}},
      {0, {}},
      {"beta", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(_version_key(c.value), c.key) << c.value;

  const VersionKey current = _version_key("2026v03.10");
  EXPECT_FALSE(version_key_less(current, _version_key("2026v3.10")));
  EXPECT_FALSE(version_key_less(_version_key("2026v3.10"), current));
  EXPECT_TRUE(version_key_less(_version_key("2026v03.9"), current));
  EXPECT_TRUE(version_key_less(current, _version_key("2026v03.10.0")));
  EXPECT_TRUE(version_key_less(VersionKey{}, _version_key("0")));
  EXPECT_TRUE(version_key_less(_version_key("9.1"), _version_key("10.0")));
}

TEST_F(StartupUpdates, EntryVersionIsTheLargestCountingCatalog) {
  std::filesystem::create_directories(local() / "VelmarAI" / "客户端入口缓存");
  write_file_bytes(local() / "VelmarAI" / "客户端入口缓存" / "entry_catalog.json", "not json");
  write_file_bytes(program_dir() / "entry_catalog.json", "\xEF\xBB\xBF{\"version\": \"12\"}");
  EXPECT_EQ(_entry_version(), 12);
  write_file_bytes(local() / "VelmarAI" / "客户端入口缓存" / "entry_catalog.json",
                   R"({"version": 30.9})");
  EXPECT_EQ(_entry_version(), 30);
  std::filesystem::remove_all(local());
  std::filesystem::remove(program_dir() / "entry_catalog.json");
  EXPECT_EQ(_entry_version(), 0);
}

}  // namespace
}  // namespace velmar
