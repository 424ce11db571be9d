/*
 * Tests when a stamp suffices on its own, when the bytes decide, and which entry is evicted. The
 * current time is passed in as a number, so the tests make a fresh file look a minute old without
 * waiting.
 */
#include "records/registry_write_cache.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(RegistryWriteCache, OnlyAFineOldStampIsTrustedAlone) {
  // The half second matters: taking 60.5 s off gives exactly 1,699,999,939 + 1 whole seconds, the
  // coarse case, while taking 60 s off leaves a fraction.
  const std::int64_t now = 1'700'000'000 * kSecond + 500'000'000;
  struct Case {
    const char* name;
    std::int64_t mtime;
    std::int64_t ctime;
    bool fine;
  };
  // The limit is 2 s, so 1.9 s fails and 2.1 s passes; each time is also spoiled alone to show
  // that both are examined.
  const Case cases[] = {
      {"nanosecond times a minute old", now - 60 * kSecond + 123, now - 60 * kSecond + 456, true},
      {"modification time in whole seconds", now - 60 * kSecond - 500'000'000,
       now - 60 * kSecond + 1, false},
      {"change time in whole seconds", now - 60 * kSecond + 1, now - 60 * kSecond - 500'000'000,
       false},
      {"written 1.9 s ago", now - 1'900'000'000, now - 1'900'000'000, false},
      {"changed 1.9 s ago", now - 60 * kSecond + 1, now - 1'900'000'000, false},
      {"written 2.1 s ago", now - 2'100'000'000, now - 2'100'000'000, true},
      {"written in the future", now + kSecond + 1, now + kSecond + 1, false},
  };
  for (const Case& c : cases) {
    FileStamp stamp;
    stamp.mtime_ns = c.mtime;
    stamp.ctime_ns = c.ctime;
    EXPECT_EQ(stamp_is_fine(stamp, now), c.fine) << c.name;
  }
}

TEST(RegistryWriteCache, AnEntryHoldsOnlyWhileTheFileIsTheVersionWritten) {
  TempDir temp;
  const fs::path file = temp.write("r.json", "ours");
  RegistryWriteCache cache(4);
  CachedRegistry registry;
  registry.stamp = *file_stamp(file);
  registry.text = "ours";
  cache.store(file, registry);
  // Judged now, the stamp is coarse and the bytes decide; judged a minute later, the
  // (fine) stamp alone does.
  const std::int64_t now = system_now_ns();
  EXPECT_NE(cache.current(file, now), nullptr);
  EXPECT_NE(cache.current(file, now + 60 * kSecond), nullptr);

  // The same bytes count, whatever the time stamp; a rewrite that changes nothing but
  // the bytes is caught by the coarse check.
  registry.text = "0urs";
  cache.store(file, registry);
  EXPECT_EQ(cache.current(file, now), nullptr);
  EXPECT_EQ(cache.size(), 0u) << "a stale entry is dropped";

  registry.text = "ours";
  cache.store(file, registry);
  fs::remove(file);
  // A missing file has no stamp, so the entry is refused even at a time when a fine stamp would
  // have spared the byte check.
  EXPECT_EQ(cache.current(file, now + 60 * kSecond), nullptr);
}

TEST(RegistryWriteCache, HoldsAFewFilesDroppingTheLeastRecentlyUsed) {
  TempDir temp;
  RegistryWriteCache cache(2);
  std::vector<fs::path> files;
  for (const char* name : {"a.json", "b.json", "c.json"}) {
    files.push_back(temp.write(name, name));
  }
  auto store = [&](const fs::path& file) {
    CachedRegistry registry;
    registry.stamp = *file_stamp(file);
    registry.text = read_file_bytes(file);
    cache.store(file, registry);
  };
  const std::int64_t now = system_now_ns();
  store(files[0]);
  store(files[1]);
  // Without this lookup a would be the oldest entry and storing c would drop it; with it, b goes
  // instead.
  ASSERT_NE(cache.current(files[0], now), nullptr);  // a is now the most recently used
  store(files[2]);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_NE(cache.current(files[0], now), nullptr);
  // The file b.json is unchanged on disk, so the null result comes from the eviction alone.
  EXPECT_EQ(cache.current(files[1], now), nullptr);
  EXPECT_NE(cache.current(files[2], now), nullptr);
}

}  // namespace
}  // namespace velmar
