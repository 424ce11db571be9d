/*
 * Exercises the cache through its public members: what counts as the same key, which entry is
 * evicted, how the byte total moves, and how a key follows its file. Most of the tests use
 * invented keys and buffers of a chosen byte count, so no picture is decoded. Lookups matter to
 * the outcome, because a hit moves its entry to the front and so changes what the next put evicts.
 */
#include "images/thumbnail_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace velmar {
namespace {

/// Pixels of `bytes` bytes (a one-band row, enough for the byte count).
std::shared_ptr<const PixelBuffer> pixels_of(std::size_t bytes, std::uint8_t value = 1) {
  // The width equals the byte count, with one row and one band, so the dimensions and the vector
  // agree.
  return std::make_shared<const PixelBuffer>(
      PixelBuffer{static_cast<int>(bytes), 1, 1, std::vector<std::uint8_t>(bytes, value)});
}

ThumbnailKey key_of(const std::string& file) {
  return ThumbnailKey{.file = file,
                      .file_bytes = 100,
                      .modified = 7,
                      .treatment = ThumbnailTreatment::fitted_rgb,
                      .box = {145, 135}};
}

TEST(ThumbnailCache, EveryPartOfTheKeyTellsEntriesApart) {
  ThumbnailCache cache(1 << 20);
  const ThumbnailKey kept = key_of("/r/a.png");
  cache.put(kept, pixels_of(10));
  ASSERT_NE(cache.find(kept), nullptr);
  struct Case {
    const char* name;
    ThumbnailKey key;
  };
  // Each copy differs from the kept key in one field, so a hit would mean that key equality
  // ignores that field.
  ThumbnailKey other_file = kept, other_bytes = kept, other_time = kept, other_box = kept;
  other_file.file = "/r/b.png";
  other_bytes.file_bytes = 101;
  other_time.modified = 8;
  other_box.box = {150, 150};
  for (const Case& c : {Case{"another file", other_file}, Case{"another size", other_bytes},
                        Case{"a newer time", other_time}, Case{"another box", other_box}}) {
    EXPECT_EQ(cache.find(c.key), nullptr) << c.name;
  }
}

TEST(ThumbnailCache, TheLeastRecentlyUsedGoesFirstAndTheBytesStayWithinTheBound) {
  ThumbnailCache cache(300);
  cache.put(key_of("a"), pixels_of(100));
  cache.put(key_of("b"), pixels_of(100));
  cache.put(key_of("c"), pixels_of(100));
  EXPECT_EQ(cache.bytes(), 300u);
  ASSERT_NE(cache.find(key_of("a")), nullptr);  // a is now the most recently used
  // This makes 400 bytes against a limit of 300. The order, newest first, is d, a, c, b, so b
  // goes.
  cache.put(key_of("d"), pixels_of(100));
  EXPECT_EQ(cache.find(key_of("b")), nullptr);
  EXPECT_NE(cache.find(key_of("a")), nullptr);
  EXPECT_NE(cache.find(key_of("c")), nullptr);
  EXPECT_NE(cache.find(key_of("d")), nullptr);
  EXPECT_EQ(cache.bytes(), 300u);
  // One large entry pushes out as many as it needs.
  cache.put(key_of("e"), pixels_of(250));
  // 300 + 250 is 550. Dropping one entry leaves 450, two leave 350, and only the third drop brings
  // it to 250.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 250u);
  // Pixels above the whole bound are not kept, and what was kept stays.
  cache.put(key_of("f"), pixels_of(301));
  EXPECT_EQ(cache.find(key_of("f")), nullptr);
  EXPECT_NE(cache.find(key_of("e")), nullptr);
  // A key put again holds its new pixels, counted once.
  cache.put(key_of("e"), pixels_of(50, 9));
  // Counting the old 250 as well would give 300, which still fits the limit, so only the exact
  // total shows the replacement.
  EXPECT_EQ(cache.bytes(), 50u);
  EXPECT_EQ(cache.find(key_of("e"))->pixels[0], 9);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  ThumbnailCache none(0);
  none.put(key_of("a"), pixels_of(1));
  EXPECT_EQ(none.size(), 0u);
}

TEST(ThumbnailCache, TheKeyFollowsTheFileOnDisk) {
  TempDir dir;
  const auto file = dir.write("a.png", "first");
  const ThumbnailSpec spec{file, ThumbnailTreatment::fitted_rgb, {145, 135}};
  const std::optional<ThumbnailKey> first = thumbnail_key(spec);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->file_bytes, 5u);
  EXPECT_EQ(thumbnail_key(spec), first);
  // Rewritten with the same length at a later time: another key.
  dir.write("a.png", "again");
  // Both texts are five bytes long, so the size cannot tell them apart. Moving the time forward
  // avoids relying on the clock's resolution between two quick writes.
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  const std::optional<ThumbnailKey> second = thumbnail_key(spec);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second, first);
  EXPECT_FALSE(thumbnail_key({dir / "missing.png", ThumbnailTreatment::fitted_rgb, {1, 1}}));
  EXPECT_FALSE(thumbnail_key({dir.path(), ThumbnailTreatment::fitted_rgb, {1, 1}}));
}

TEST(ThumbnailCacheConcurrency, ManyThreadsKeepTheBound) {
  ThumbnailCache cache(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; ++i) {
        // 7 shares no factor with 40, so each thread goes through all 40 keys before repeating.
        // Together they are 4000 bytes against a limit of 1000, which keeps evictions going.
        const ThumbnailKey key = key_of(std::to_string((i * 7 + t) % 40));
        if (const auto found = cache.find(key)) {
          EXPECT_EQ(found->pixels.size(), 100u);
        } else {
          cache.put(key, pixels_of(100));
        }
        EXPECT_LE(cache.bytes(), 1000u);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(cache.size(), 10u);
  // Size and bytes are two separate calls, so they are compared only after the threads have been
  // joined.
  EXPECT_EQ(cache.bytes(), cache.size() * 100);
}

}  // namespace
}  // namespace velmar
