/*
 * Covers the path of a call from a posting thread through the queue to the event loop, and what
 * becomes of it when something on the way closes. The pump tests run calls through `QueuePump`,
 * either from its timer or by draining directly. The poster and road tests need no event loop:
 * they take the calls out and run them by hand, which separates a call refused at its post from
 * one queued and then skipped. The last test races four posting threads against a close.
 */
#include "tk/ui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

TEST(UiQueueTest, WorkerCallsRunOnTheEventLoopThread) {
  Interp& interp = testing::shared_interp();
  UiQueue queue;
  Label label(interp.root());
  std::vector<std::string> errors;
  QueuePump pump(interp, queue, 5,
                 [&](std::exception_ptr e) { errors.push_back(exception_message(e)); });
  pump.start();
  const std::thread::id ui_thread = std::this_thread::get_id();
  int ran = 0;
  bool all_on_ui_thread = true;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      queue.push([&, i] {
        all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
        label.configure({{"-text", "第" + std::to_string(i) + "张"}});
        ++ran;
      });
    }
    queue.push([] { throw velmar::Error("界面调用失败"); });
  });
  // All 51 calls are queued before the loop first turns, so the pump meets them as a backlog.
  worker.join();
  // The throwing call was pushed last, so waiting for 50 runs alone could stop before its error is
  // recorded.
  for (int i = 0; i < 1000 && (ran < 50 || errors.empty()); ++i) Tcl_DoOneEvent(0);
  EXPECT_EQ(ran, 50);
  EXPECT_TRUE(all_on_ui_thread);
  EXPECT_EQ(label.cget("-text").str(), "第49张");
  EXPECT_EQ(errors, std::vector<std::string>{"界面调用失败"});
  EXPECT_TRUE(pump.running());
  pump.stop();
  EXPECT_FALSE(pump.running());
}

TEST(UiQueueTest, CallThatDestroysThePumpEndsTheDrain) {
  Interp& interp = testing::shared_interp();
  UiQueue queue;
  auto pump = std::make_unique<QueuePump>(interp, queue, 5);
  int after = 0;
  queue.push([&] { pump.reset(); });
  queue.push([&] { ++after; });
  // The destroying call itself counts as run, hence 1; the second call is dropped with the drain's
  // local list.
  EXPECT_EQ(pump->drain(), 1u);
  EXPECT_EQ(pump, nullptr);
  EXPECT_EQ(after, 0);
}

TEST(UiQueueTest, APosterDropsItsCallsOnceTheQueueIsClosedAndOutlivesIt) {
  UiPoster poster;
  EXPECT_FALSE(poster.post([] {}));
  EXPECT_TRUE(poster.closed());
  int ran = 0;
  {
    UiQueue queue;
    poster = queue.poster();
    EXPECT_TRUE(poster.post([&] { ++ran; }));
    EXPECT_TRUE(poster.run_while_open([&] { ++ran; }));
    queue.close();
    EXPECT_TRUE(queue.closed());
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(poster.post([&] { ++ran; }));
    EXPECT_FALSE(poster.run_while_open([&] { ++ran; }));
  }
  // The queue is gone; the poster still answers.
  EXPECT_FALSE(poster.post([&] { ++ran; }));
  EXPECT_TRUE(poster.closed());
  // The one run is the immediate `run_while_open`; the call posted before the close was discarded
  // unrun.
  EXPECT_EQ(ran, 1);
}

TEST(UiQueueTest, ARoadClosedByItsOwnerSkipsItsQueuedCallsAndDropsLaterOnes) {
  UiQueue queue;
  std::vector<std::string> ran;
  auto road = std::make_unique<UiRoad>(queue.poster());
  const UiPoster page = road->poster();
  const UiPoster window = queue.poster();
  EXPECT_TRUE(page.post([&] { ran.push_back("page before"); }));
  EXPECT_TRUE(window.post([&] { ran.push_back("window"); }));
  // Closing the road does not remove "page before" from the queue. Its wrapper is still taken
  // below, finds the road closed and returns without running it.
  road.reset();
  EXPECT_FALSE(page.post([&] { ran.push_back("page after"); }));
  EXPECT_TRUE(page.closed());
  EXPECT_FALSE(window.closed());
  for (auto& call : queue.take_all()) call();
  EXPECT_EQ(ran, std::vector<std::string>{"window"});
}

TEST(UiQueueTest, APosterReportingLossTurnsCallsLostToAClosedRoadIntoErrors) {
  UiQueue queue;
  UiRoad road(queue.poster());
  const UiPoster poster = road.poster().reporting_loss("窗口已关闭");
  int ran = 0;
  poster.post([&] { ++ran; });
  road.close();
  EXPECT_FALSE(poster.post([&] { ++ran; }));
  std::vector<std::string> errors;
  for (auto& call : queue.take_all()) {
    try {
      call();
    } catch (const velmar::Error& error) {
      errors.push_back(error.what());
    }
  }
  EXPECT_EQ(ran, 0);
  // One error comes from the call queued before the close, which throws when run; the other from
  // the refused post, which queued a throwing call directly on the still open queue.
  EXPECT_EQ(errors, (std::vector<std::string>{"窗口已关闭", "窗口已关闭"}));
  // A road onto a closed queue is closed from the start.
  queue.close();
  UiRoad late(queue.poster());
  EXPECT_TRUE(late.closed());
  // Here the closed gate is the queue's own, with nothing further out to report to, so the loss
  // leaves no call behind.
  EXPECT_FALSE(late.poster().reporting_loss("窗口已关闭").post([] {}));
  EXPECT_EQ(queue.size(), 0u);
}

TEST(UiQueueTest, ACloseWaitsForPostsUnderWayAndNoPostLandsAfterIt) {
  auto queue = std::make_unique<UiQueue>();
  UiRoad road(queue->poster());
  const UiPoster poster = road.poster();
  std::atomic<int> queued{0};
  std::atomic<bool> started{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (poster.post([] {})) ++queued;
        // Sets the flag only after this worker's own post went through, so the main thread closes
        // the queue with at least one call already counted.
        poster.run_while_open([&] { started = true; });
      }
    });
  }
  while (!started) std::this_thread::yield();
  queue->close();
  EXPECT_FALSE(poster.post([] {}));
  for (std::thread& worker : workers) worker.join();
  // Every post after the close was dropped: nothing was queued since.
  EXPECT_EQ(queue->size(), 0u);
  EXPECT_GT(queued.load(), 0);
  queue.reset();
  EXPECT_TRUE(poster.closed());
}

}  // namespace
}  // namespace velmar::tk
