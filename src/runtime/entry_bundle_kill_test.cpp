// A writer killed at any point of an entry bundle installation leaves the cached catalog old
// or new, whole and parseable: the probe program installs two bundles by turns without end and
// is killed with SIGKILL after a random time, again and again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>

#include "base/json.h"
#include "platform/process.h"
#include "runtime/test_support.h"

namespace velmar {
namespace {

/// A catalog of `version` big enough that copying it takes a while.
std::string large_catalog(int version, char fill) {
  return Json{{"version", version}, {"padding", std::string(2 * 1024 * 1024, fill)}}.dump();
}

using EntryBundleKill = UpdateFixture;

TEST_F(EntryBundleKill, TheCachedCatalogIsAlwaysOldOrNewAndParses) {
  const std::string initial = large_catalog(1, 'o');
  const std::string catalogs[2] = {large_catalog(2, 'a'), large_catalog(3, 'b')};
  const std::string packages[2] = {
      bundle_zip(catalogs[0], {{"a.png", std::string(300000, 'A')}, {"shared.png", "from a"}}),
      bundle_zip(catalogs[1], {{"b.png", std::string(300000, 'B')}, {"shared.png", "from b"}})};
  service_.package("/svc/pkg/a.zip", packages[0]);
  service_.package("/svc/pkg/b.zip", packages[1]);
  install_cached_catalog(initial);

  const platform::SpawnOptions options{.extra_environment = {{"LOCALAPPDATA", local().string()},
                                                             {"TMPDIR", temp_folder().string()}}};
  std::mt19937 random(20260310);
  const std::filesystem::path finished = root_ / "finished.txt";
  int installing_kills = 0;
  std::uintmax_t installs = 0;
  for (int round = 0; round < 25; ++round) {
    std::filesystem::remove(finished);
    const int pid = platform::spawn_process(
        {VELMAR_ENTRY_INSTALL_PROBE, service_.base_url(), sha256_hex(packages[0]),
         sha256_hex(packages[1]), finished.string()},
        {}, options);
    // Every fifth round first waits for a finished installation, so that kills also land in
    // the installations after it whatever the machine's speed.
    if (round % 5 == 4) {
      for (int i = 0; i < 2000 && !std::filesystem::exists(finished); ++i) ::usleep(10'000);
    }
    ::usleep(static_cast<useconds_t>(5'000 + random() % 400'000));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_EQ(platform::wait_process(pid), 128 + SIGKILL) << "the probe ended by itself";

    const std::string text = read_file_bytes(cached_catalog());
    EXPECT_TRUE(text == initial || text == catalogs[0] || text == catalogs[1])
        << "round " << round << ": a torn catalog of " << text.size() << " bytes";
    EXPECT_NO_THROW(parse_json(text)) << "round " << round;
    if (text != initial) ++installing_kills;
    std::error_code none;
    const std::uintmax_t count = std::filesystem::file_size(finished, none);
    installs += none ? 0 : count;
  }
  std::cout << "[ kill ] 25 kills after " << installs << " finished installations\n";
  EXPECT_GT(installing_kills, 0) << "no kill came after an installation";
}

}  // namespace
}  // namespace velmar
