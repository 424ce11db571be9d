/*
 * Checks the fake clock's arithmetic and record of sleeps, and that a stop event ends both fake
 * and real sleeps early.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmar {
namespace {

TEST(ClockTest, FakeClockMovesOnlyWhenAdvancedOrSlept) {
  FakeClock clock(100.0, 5.0);
  EXPECT_EQ(clock.now(), 100.0);
  EXPECT_EQ(clock.monotonic(), 5.0);
  EXPECT_FALSE(clock.sleep(3.0));
  EXPECT_FALSE(clock.sleep(-1.0));  // recorded, but time does not go back
  clock.advance(0.5);
  EXPECT_EQ(clock.now(), 103.5);
  EXPECT_EQ(clock.monotonic(), 8.5);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{3.0, -1.0}));
}

TEST(ClockTest, FakeSleepReturnsAtOnceWhenStopped) {
  FakeClock clock(0.0, 0.0);
  StopEvent stop;
  EXPECT_FALSE(clock.sleep(1.0, &stop));
  stop.set();
  EXPECT_TRUE(clock.sleep(10.0, &stop));
  // Only the first sleep counts; the stopped one adds no time and no record.
  EXPECT_EQ(clock.now(), 1.0);
  EXPECT_EQ(clock.sleeps(), std::vector<double>{1.0});
}

TEST(ClockTest, StopEventWakesAWaiterInAnotherThread) {
  StopEvent stop;
  EXPECT_FALSE(stop.is_set());
  EXPECT_FALSE(stop.wait_for(0));
  bool woke = false;
  // The 600 seconds are just an upper bound. Whether set() runs before or after the waiter blocks,
  // sleep returns true, so the test needs no delay to order the threads.
  std::thread waiter([&] { woke = real_clock().sleep(600.0, &stop); });
  stop.set();
  waiter.join();
  EXPECT_TRUE(woke);
  stop.clear();
  EXPECT_FALSE(stop.is_set());
}

TEST(ClockTest, RealClockIsMonotonicAndNearWallTime) {
  RealClock& clock = static_cast<RealClock&>(real_clock());
  const double a = clock.monotonic();
  EXPECT_FALSE(clock.sleep(0.0));
  EXPECT_LE(a, clock.monotonic());
  EXPECT_GT(clock.now(), 1.6e9);
  StopEvent stop;
  stop.set();
  EXPECT_TRUE(clock.sleep(600.0, &stop));
}

}  // namespace
}  // namespace velmar
