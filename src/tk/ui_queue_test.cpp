#include "tk/ui_queue.h"

#include <gtest/gtest.h>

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
  worker.join();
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
  EXPECT_EQ(pump->drain(), 1u);
  EXPECT_EQ(pump, nullptr);
  EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace velmar::tk
