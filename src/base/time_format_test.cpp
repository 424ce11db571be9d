/*
 * Checks the time formatter and the clock stamp against fixed strings, with the process time zone
 * pinned to UTC+8 around each test so that the machine's own zone cannot change them.
 */
#include "base/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace velmar {
namespace {

/// Runs the test in a fixed time zone and restores the previous one.
class TimeFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    // Copied because the pointer from getenv may stop being valid once setenv changes the
    // variable.
    if (had_tz_) old_tz_ = old;
    ::setenv("TZ", "CST-8", 1);  // UTC+8 all year
    ::tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      ::setenv("TZ", old_tz_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(TimeFormatTest, LocalTimeWithMicroseconds) {
  // 2026-03-10 06:05:09 UTC is 14:05:09 at UTC+8.
  const double t = 1773122709.004211;
  EXPECT_EQ(format_time(t, "%Y-%m-%d_%H-%M-%S_%f"), "2026-03-10_14-05-09_004211");
  EXPECT_EQ(format_time(t, "%H:%M:%S"), "14:05:09");
  EXPECT_EQ(format_time(t, "[%Y-%m-%d %H:%M:%S] 日志"), "[2026-03-10 14:05:09] 日志");
  // The pair %% is passed on whole, so the f after it stays a plain letter.
  EXPECT_EQ(format_time(t, "100%% %f%%f"), "100% 004211%f");
  EXPECT_EQ(format_time(t, ""), "");
}

TEST_F(TimeFormatTest, MicrosecondsRoundAndCarry) {
  // The fraction rounds to 1,000,000 microseconds, which carries into the second: 09 becomes 10.
  EXPECT_EQ(format_time(1773122709.9999996, "%S_%f"), "10_000000");
  EXPECT_EQ(format_time(1773122709.0, "%S_%f"), "09_000000");
  EXPECT_EQ(format_time(1773122709.5, "%S_%f"), "09_500000");
}

TEST_F(TimeFormatTest, StampFromClock) {
  FakeClock clock(1773122709.25);
  EXPECT_EQ(now_stamp(clock, "%H-%M-%S_%f"), "14-05-09_250000");
  clock.advance(60);
  EXPECT_EQ(now_stamp(clock, "%H:%M"), "14:06");
}

}  // namespace
}  // namespace velmar
