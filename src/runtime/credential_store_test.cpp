/*
 * Tests the credential store: seeding from the process environment, an empty value meaning absent,
 * and replacement of a whole key set while other threads read it.
 */
#include "runtime/credential_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace velmar {
namespace {

TEST(CredentialStore, SeedsFromTheSevenProcessVariablesOnly) {
  setenv("VELM_IMAGE_API_KEY", "sk-from-launch", 1);
  setenv("VELM_CHAT_API_KEY", "", 1);
  setenv("VELM_UNRELATED_API_KEY", "x", 1);
  CredentialStore store = CredentialStore::from_process_environment();
  // The variables are cleared before the checks, so a store that looked them up late would fail
  // here.
  unsetenv("VELM_IMAGE_API_KEY");
  unsetenv("VELM_CHAT_API_KEY");
  unsetenv("VELM_UNRELATED_API_KEY");
  EXPECT_EQ(store.snapshot(), (CredentialSnapshot{{"VELM_IMAGE_API_KEY", "sk-from-launch"}}));
  EXPECT_EQ(store.get("VELM_IMAGE_API_KEY"), "sk-from-launch") << "copied, not looked up again";
}

TEST(CredentialStore, SetRemoveAndEmptyValues) {
  CredentialStore store({{"VELM_CHAT_API_KEY", "c"}, {"VELM_IMAGE_API_KEY", ""}});
  EXPECT_EQ(store.find("VELM_IMAGE_API_KEY"), std::nullopt);
  store.set("VELM_IMAGE_API_KEY", "i");
  EXPECT_EQ(store.get("VELM_IMAGE_API_KEY"), "i");
  store.set("VELM_IMAGE_API_KEY", "");
  EXPECT_EQ(store.find("VELM_IMAGE_API_KEY"), std::nullopt);
  store.remove("VELM_CHAT_API_KEY");
  // The second removal covers a name that is already absent.
  store.remove("VELM_CHAT_API_KEY");
  EXPECT_TRUE(store.snapshot().empty());
}

TEST(CredentialStore, ReadersSeeOneWholeKeySetWhileItIsReplaced) {
  CredentialStore store;
  // Gives all variables of the table one tag, so a snapshot mixing two sets shows up as unequal
  // values.
  auto key_set = [](const std::string& tag) {
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    for (const CredentialEnvRow& row : CredentialEnvMap) changes.emplace_back(row.variable, tag);
    return changes;
  };
  const auto first = key_set("a");
  const auto second = key_set("b");
  // A full set goes in before the readers start, because they dereference begin() of their
  // snapshot.
  store.apply(first);

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        CredentialSnapshot snapshot = store.snapshot();
        const std::string& tag = snapshot.begin()->second;
        for (const auto& [name, value] : snapshot) {
          if (value != tag) ++torn;
        }
        if (snapshot.size() != CredentialEnvMap.size()) ++torn;
      }
    });
  }
  // Round 0 installs `second`, round 1 `first`, and so on, so each apply changes the stored
  // values.
  for (int round = 0; round < 2000; ++round) store.apply(round % 2 ? first : second);
  stop = true;
  // The readers hold references to locals of this test and must end before those do.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace velmar
