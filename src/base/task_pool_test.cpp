/*
 * Exercises the pool with real threads: how many pieces run at once and in what order, waiting for
 * a completion, cancelling, and shutting down with errors. A closed gate holds pieces in the
 * running state until the test opens it, and eventually polls for states that the worker threads
 * reach in their own time. Locals that the queued pieces capture are declared before the pool, so
 * its destructor joins the threads while they still exist.
 */
#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/test_support.h"

namespace velmar {
namespace {

using test::Gate;

/// Waits (real time, bounded) until `condition` holds.
template <typename Condition>
bool eventually(Condition condition) {
  // Up to 2000 checks with a sleep of at least 1 ms after each, so about two seconds or more
  // before giving up; the check after the loop covers the last sleep.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

TEST(TaskPoolThreads, RunsAtMostItsThreadsAtOnceInSubmissionOrder) {
  Gate gate;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::mutex order_mutex;
  std::vector<int> started;
  TaskPool pool(3, "pool");
  for (int i = 0; i < 9; ++i) {
    pool.submit([&, i] {
      {
        std::lock_guard lock(order_mutex);
        started.push_back(i);
      }
      const int now = ++running;
      int seen = most.load();
      // Raises the maximum to this count. A failed exchange reloads the current maximum into seen:
      // with now 2 and seen 1, another thread storing 3 makes seen 3 and ends the loop.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      gate.pass();
      --running;
    });
  }
  ASSERT_TRUE(eventually([&] { return running.load() == 3; }));
  // Six pieces are still queued; the pause gives a fourth one time to start if the pool let it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(running.load(), 3) << "a fourth piece started while three were running";
  gate.open();
  pool.shutdown();
  EXPECT_EQ(most.load(), 3);
  // Read without order_mutex, as shutdown has joined the threads that wrote it.
  ASSERT_EQ(started.size(), 9u);
  // Each thread takes the oldest queued piece, so the first three start first.
  EXPECT_EQ(std::set<int>(started.begin(), started.begin() + 3), (std::set<int>{0, 1, 2}));
}

TEST(TaskPoolThreads, WaitFirstGivesTheFirstCompletionOrNothingWithinTheTime) {
  Gate gate;
  FakeClock clock;
  TaskPool pool(2, "pool");
  const std::uint64_t slow = pool.submit([&] { gate.pass(); });
  const std::uint64_t quick = pool.submit([] {});
  ASSERT_TRUE(eventually([&] { return pool.finished(quick); }));

  std::optional<PoolCompletion> first = pool.wait_first(clock, 5);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->ticket, quick);
  EXPECT_TRUE(first->ran);
  EXPECT_TRUE(clock.sleeps().empty()) << "a queued completion needs no wait";

  // Nothing more completes: the wait spends its time on the clock and gives nothing.
  EXPECT_FALSE(pool.wait_first(clock, 5).has_value());
  // One wait for the full 5 seconds; the earlier call added none.
  EXPECT_EQ(clock.sleeps(), std::vector<double>{5});
  EXPECT_FALSE(pool.finished(slow));

  gate.open();
  std::optional<PoolCompletion> second;
  // The assignment inside the condition keeps the result, since wait_first removes the completion
  // it returns.
  ASSERT_TRUE(eventually([&] { return (second = pool.wait_first(clock, 0.01)).has_value(); }));
  EXPECT_EQ(second->ticket, slow);
}

TEST(TaskPoolThreads, CancelPendingDropsOnlyWorkNotYetStarted) {
  Gate gate;
  std::atomic<int> ran{0};
  std::atomic<bool> began{false};
  TaskPool pool(1, "pool");
  const std::uint64_t running = pool.submit([&] {
    began = true;
    gate.pass();
    ++ran;
  });
  // The first piece must have left the queue, or cancel_pending would cancel it too.
  ASSERT_TRUE(eventually([&] { return began.load(); }));
  const std::uint64_t second = pool.submit([&] { ++ran; });
  const std::uint64_t third = pool.submit([&] { ++ran; });
  const std::vector<std::uint64_t> cancelled = pool.cancel_pending();
  EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{second, third}));
  ASSERT_TRUE(pool.completion(third).has_value());
  EXPECT_FALSE(pool.completion(third)->ran);
  gate.open();
  pool.shutdown();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(pool.completion(running)->ran);
}

TEST(TaskPoolThreads, ShutdownRunsQueuedWorkAndKeepsEachError) {
  std::atomic<int> ran{0};
  TaskPool pool(2, "pool");
  std::vector<std::uint64_t> tickets;
  for (int i = 0; i < 6; ++i) {
    tickets.push_back(pool.submit([&, i] {
      ++ran;
      // Pieces 1, 3 and 5 throw.
      if (i % 2 == 1) throw Error("第 " + std::to_string(i) + " 件失败");
    }));
  }
  pool.shutdown();
  // Six runs on two threads, so a thread goes on to the next piece after one throws.
  EXPECT_EQ(ran.load(), 6);
  for (int i = 0; i < 6; ++i) {
    const std::optional<PoolCompletion> done =
        pool.completion(tickets[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(done.has_value());
    if (i % 2 == 1) {
      EXPECT_EQ(exception_message(done->error), "第 " + std::to_string(i) + " 件失败");
    } else {
      EXPECT_EQ(done->error, nullptr);
    }
  }
  // Work submitted after the shutdown never runs.
  const std::uint64_t late = pool.submit([&] { ++ran; });
  // True without waiting, because submit itself finishes a piece it refuses.
  EXPECT_TRUE(pool.finished(late));
  EXPECT_FALSE(pool.completion(late)->ran);
  EXPECT_EQ(ran.load(), 6);
}

}  // namespace
}  // namespace velmar
