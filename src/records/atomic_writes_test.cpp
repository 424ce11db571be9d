/*
 * Checks that a record or image reaches its target whole or not at all, with nothing left beside
 * it. The tests write into temporary folders through the record writer or the retrying image
 * writer, then compare file bytes and sorted folder entries, so a leftover temporary file shows up
 * as an extra name. Failures are provoked by text that cannot be serialised or by a non-empty
 * folder at the target's path. The retry tests pass a fake clock, whose recorded sleeps reveal how
 * many attempts failed.
 */
#include "records/atomic_writes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "base/atomic_file.h"
#include "base/json.h"
#include "records/failures.h"
#include "testing/created_names.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

TEST(AtomicWriteJson, WritesTheFileFormatIntoNewFolders) {
  TempDir dir;
  const fs::path target = dir / "a" / "b" / "record.json";
  Json data = Json::object();
  // The members are neither sorted nor grouped, so the exact text expected below also requires
  // that insertion order is kept.
  data["名称"] = "杯子 \"红\"\n";
  data["count"] = 3;
  data["ratio"] = 1.0;
  data["half"] = 0.5;
  data["flag"] = true;
  data["none"] = nullptr;
  data["list"] = Json::array({1, "二"});
  data["empty_list"] = Json::array();
  data["empty"] = Json::object();
  data["nested"] = Json{{"tab", "\t\x01"}};
  atomic_write_json(target, data);
  // Pins CRLF line ends, two-space indents, no line end after the last brace, unescaped non-ASCII
  // text, 1.0 keeping its fraction and empty containers staying on one line.
  const std::string expected =
      "{\r\n"
      "  \"名称\": \"杯子 \\\"红\\\"\\n\",\r\n"
      "  \"count\": 3,\r\n"
      "  \"ratio\": 1.0,\r\n"
      "  \"half\": 0.5,\r\n"
      "  \"flag\": true,\r\n"
      "  \"none\": null,\r\n"
      "  \"list\": [\r\n"
      "    1,\r\n"
      "    \"二\"\r\n"
      "  ],\r\n"
      "  \"empty_list\": [],\r\n"
      "  \"empty\": {},\r\n"
      "  \"nested\": {\r\n"
      "    \"tab\": \"\\t\\u0001\"\r\n"
      "  }\r\n"
      "}";
  EXPECT_EQ(read_file_bytes(target), expected);
  EXPECT_EQ(sorted_entry_names(target.parent_path()), std::vector<std::string>{"record.json"});
}

TEST(AtomicWriteJson, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "r.json";
  atomic_write_json(target, Json{{"v", 1}});
  const std::string before = read_file_bytes(target);
  // The bytes FF and FE never occur in valid UTF-8, so this record has no JSON text and the call
  // must throw.
  EXPECT_ANY_THROW(atomic_write_json(target, Json{{"bad", std::string("\xff\xfe")}}));
  EXPECT_EQ(read_file_bytes(target), before);
  EXPECT_EQ(sorted_entry_names(dir.path()), std::vector<std::string>{"r.json"});
  atomic_write_json(target, Json{{"v", 2}});
  EXPECT_EQ(read_file_bytes(target), "{\r\n  \"v\": 2\r\n}");
}

TEST(SaveGeneratedBytesWithRetry, WritesThroughAPartFile) {
  TempDir dir;
  FakeClock clock;
  const fs::path target = dir / "out" / "p_01.png";
  // The length is given because the data holds a NUL: 1 + 3 + 1 + 4 = 9 bytes. Without it the
  // string would end after "\x89PNG".
  save_generated_bytes_with_retry(target, std::string("\x89PNG\0data", 9), 3, clock);
  EXPECT_EQ(read_file_bytes(target), std::string("\x89PNG\0data", 9));
  EXPECT_EQ(sorted_entry_names(target.parent_path()), std::vector<std::string>{"p_01.png"});
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(SaveGeneratedBytesWithRetry, PermanentFailureRetriesWithWaitsAndNamesTheCause) {
  // Waits fall only between attempts: 3 attempts give two sleeps of 1.0, 2 give one and 1 gives
  // none. A count of 0 must still raise the error with a cause, without waiting.
  struct Case {
    long long attempts;
    std::vector<double> sleeps;
  };
  for (const Case& c : {Case{3, {1.0, 1.0}}, Case{1, {}}, Case{0, {}}, Case{2, {1.0}}}) {
    TempDir dir;
    FakeClock clock;
    // A non-empty folder in the target's place: every rename onto it fails after the
    // part file was written.
    const fs::path target = dir / "p.png";
    fs::create_directory(target);
    dir.write("p.png/keep", "x");
    try {
      save_generated_bytes_with_retry(target, "bytes", c.attempts, clock);
      FAIL() << "expected GeneratedImageSaveError";
    } catch (const GeneratedImageSaveError& error) {
      const std::string message = error.what();
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // that the message begins with the prefix.
      EXPECT_EQ(message.rfind(std::string(GENERATED_IMAGE_SAVE_FAILED_PREFIX), 0), 0u) << message;
      EXPECT_GT(message.size(), GENERATED_IMAGE_SAVE_FAILED_PREFIX.size())
          << "the cause is appended";
    }
    EXPECT_EQ(clock.sleeps(), c.sleeps) << "attempts " << c.attempts;
    EXPECT_EQ(sorted_entry_names(dir.path()), std::vector<std::string>{"p.png"})
        << "no .part left behind";
  }
}

// A clock whose first wait also ends what blocked the write (a viewer letting go of
// the file), so the next attempt succeeds.
class ClearingClock : public FakeClock {
 public:
  explicit ClearingClock(std::function<void()> clear) : clear_(std::move(clear)) {}
  bool sleep(double seconds, StopEvent* stop = nullptr) override {
    // The callback is taken out of the member before it runs, so a second wait finds it empty and
    // only records the sleep.
    if (clear_) std::exchange(clear_, nullptr)();
    return FakeClock::sleep(seconds, stop);
  }

 private:
  std::function<void()> clear_;
};

TEST(SaveGeneratedBytesWithRetry, ATransientFailureIsRetriedAfterOneWaitAndThenSucceeds) {
  TempDir dir;
  const fs::path target = dir / "p.png";
  // A non-empty folder in the target's place makes the rename fail until it is gone.
  dir.write("p.png/keep", "x");
  // The first rename fails, this wait removes the folder, and the second attempt succeeds, leaving
  // the third unused.
  ClearingClock clock([&] { fs::remove_all(target); });
  save_generated_bytes_with_retry(target, "image bytes", 3, clock);
  EXPECT_EQ(read_file_bytes(target), "image bytes");
  EXPECT_EQ(clock.sleeps(), std::vector<double>{1.0}) << "one failure, one wait, one success";
  EXPECT_EQ(sorted_entry_names(dir.path()), std::vector<std::string>{"p.png"})
      << "no .part left behind";
}

TEST(AtomicWriteJson, TwoThreadsWritingOneTargetLeaveOneWholeVersionAtEveryMoment) {
  TempDir dir;
  const fs::path target = dir / "record.json";
  // Versions large enough that a torn write would show: each a list of one writer's
  // number repeated.
  auto version = [](int writer, int round) {
    // The content follows entirely from writer and round, so the reader can rebuild the expected
    // text from these two members. Writer 2 in round 7 fills its list with 200007.
    Json record = Json::object();
    record["writer"] = writer;
    record["round"] = round;
    record["fill"] = Json::array();
    for (int i = 0; i < 2000; ++i) record["fill"].push_back(writer * 100000 + round);
    return record;
  };
  // Written before any thread starts, so the reader finds a complete file from its first read.
  atomic_write_json(target, version(0, 0));
  constexpr int kRounds = 150;
  std::atomic<int> writers_done{0};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  auto write_rounds = [&](int writer) {
    for (int round = 1; round <= kRounds; ++round)
      atomic_write_json(target, version(writer, round));
    ++writers_done;
  };
  std::thread reader([&] {
    while (writers_done.load() < 2) {
      const std::string text = read_file_bytes(target);
      ++reads;
      try {
        const Json read = parse_json(text);
        const int writer = read.at("writer").get<int>();
        const int round = read.at("round").get<int>();
        // Comparing the whole text also catches a mix of two versions that still parses as JSON.
        if (text != json_file_text(version(writer, round))) ++torn;
      } catch (const std::exception&) {
        // Text that does not parse counts as torn. An exception escaping the thread function would
        // end the whole test program.
        ++torn;
      }
    }
  });
  std::thread first(write_rounds, 1);
  std::thread second(write_rounds, 2);
  first.join();
  second.join();
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  // Without at least one read, a torn count of 0 would prove nothing.
  EXPECT_GT(reads.load(), 0);
  const Json last = parse_json(read_file_bytes(target));
  // Each writer's own last write is round 150, so the round is certain whichever writer finishes
  // last. The writer number depends on scheduling and is not checked.
  EXPECT_EQ(last["round"], kRounds) << "the last rename of either writer decides";
  EXPECT_EQ(sorted_entry_names(dir.path()), std::vector<std::string>{"record.json"})
      << "no temporary file stays behind";
}

}  // namespace
}  // namespace velmar
