/*
 * Checks the count, the stop and the lifetime of detached pieces of work. Gates hold the pieces at
 * a known point, so the counts can be read without a race, and shared pointers show through their
 * use count when a piece has released its captures.
 */
#include "base/task_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/test_support.h"

namespace velmar {
namespace {

using test::Gate;

TEST(TaskThreads, CountsItsPiecesUntilTheyAndWhatTheyHeldAreGone) {
  TaskThreads threads;
  auto gate = std::make_shared<Gate>();
  std::atomic<int> passed{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads.start("", [gate, &passed] {
      gate->pass();
      ++passed;
    }));
  }
  EXPECT_EQ(threads.running(), 3u);
  std::thread waiter([&] { threads.wait_all(); });
  // Polls for up to about 30 seconds, since the new thread may not have reached `wait_all` yet;
  // the gate stays shut, so the waiter cannot leave early.
  for (int i = 0; i < 30'000 && threads.waiting() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(threads.waiting(), 1u) << "the waiter is seen inside wait_all";
  gate->open();
  waiter.join();
  EXPECT_EQ(threads.waiting(), 0u);
  threads.wait_all();
  EXPECT_EQ(passed.load(), 3);
  EXPECT_EQ(threads.running(), 0u);
  // Every piece has let go of the gate before it counted as ended.
  EXPECT_EQ(gate.use_count(), 1);
}

TEST(TaskThreads, AStoppedOwnerStartsNothingAndLetsTheRunningPiecesEnd) {
  TaskThreads threads;
  Gate gate;
  bool ran_late = false;
  ASSERT_TRUE(threads.start("", [&gate] { gate.pass(); }));
  threads.stop();
  EXPECT_TRUE(threads.stopped());
  EXPECT_FALSE(threads.start("", [&ran_late] { ran_late = true; }));
  // The refused piece was not counted: only the one at the gate remains.
  EXPECT_EQ(threads.running(), 1u);
  gate.open();
  threads.wait_all();
  EXPECT_FALSE(ran_late);
}

TEST(TaskThreads, APieceMayOutliveItsOwner) {
  auto gate = std::make_shared<Gate>();
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> end = ended->get_future();
  {
    // The inner scope destroys the owner while the piece keeps the shared state alive.
    TaskThreads threads;
    ASSERT_TRUE(threads.start("", [gate, ended] {
      gate->pass();
      ended->set_value();
    }));
  }
  // The owner is gone while its piece still waits at the gate.
  EXPECT_EQ(end.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  gate->open();
  ASSERT_EQ(end.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the piece ran to its end after its owner";
  // The piece lets go of what it held once it has ended.
  for (int i = 0; i < 30'000 && gate.use_count() > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(gate.use_count(), 1);
}

}  // namespace
}  // namespace velmar
