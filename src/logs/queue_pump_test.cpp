/*
 * Drives single pump passes against a fake window and checks what ran, what was shown and in which
 * order. Calls sit in a plain deque and log items in a real LogQueue; `pass()` feeds both to the
 * pump. The fake window writes each effect into one event list, so order across calls, lines and
 * counter changes can be compared. The last test adds producer threads, while the window and its
 * events stay with the test thread.
 */
#include "logs/queue_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <stdexcept>
#include <thread>

#include "runtime/credential_store.h"

namespace velmar::logs {
namespace {

// The log view and counter as a list of what happened, in order.
class RecordingPumpWindow : public PumpWindow {
 public:
  bool alive_value = true;
  bool fail_appends = false;
  /// The log view fails because the window is being torn down.
  bool closed_by_append = false;
  std::vector<std::string> events;
  std::int64_t waiting = 0;

  bool alive() const override { return alive_value; }
  void append_log(const std::string& line) override {
    // The flag has to drop before the throw: the pump asks `alive()` in its handler for the failed
    // append, and an append that returns normally is not followed by that question.
    if (closed_by_append) alive_value = false;
    if (fail_appends) throw std::runtime_error("invalid command name \".log\"");
    events.push_back("line:" + line);
  }
  void pass_done() override { events.push_back("pass done"); }
  void change_background_waiting(std::optional<std::int64_t> delta,
                                 std::optional<std::int64_t> absolute) override {
    // The floor at zero lives here, as the pump passes the number on unchanged: from 0, a delta of
    // -1 gives max(0, -1) = 0.
    if (delta) waiting = std::max<std::int64_t>(0, waiting + *delta);
    if (absolute) waiting = std::max<std::int64_t>(0, *absolute);
    events.push_back("count:" + std::to_string(waiting));
  }
};

class QueuePump : public ::testing::Test {
 protected:
  void queue_ui(UiQueueItem call) { calls.push_back(std::move(call)); }
  PumpPass pass() {
    return drain_window_queues(
        [this] {
          // The calls are copied out and the deque cleared before the pump runs the first of them.
          // A call that queues another one therefore pushes into `calls` without disturbing the
          // vector being walked, and the pump's next take finds it.
          std::vector<UiQueueItem> taken(calls.begin(), calls.end());
          calls.clear();
          return taken;
        },
        log_queue, window, log);
  }
  // The lines shown, without their time.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& event : window.events) {
      // The first "] " is taken as the end of the time, so a bracket later in the message, as in
      // "bgset [1]", is kept. Counter and "pass done" events lack the prefix and are left out.
      if (event.rfind("line:", 0) == 0) out.push_back(event.substr(event.find("] ") + 2));
    }
    return out;
  }

  std::deque<UiQueueItem> calls;
  LogQueue log_queue;
  FakeClock clock;
  CredentialStore credentials;
  // Keeps references to the queue and the clock and a pointer to the store, so it is declared
  // after them and destroyed before them.
  WindowLog log{log_queue, clock, &credentials};
  RecordingPumpWindow window;
};

TEST_F(QueuePump, EmptyQueuesChangeNothingAndRearm) {
  const PumpPass p = pass();
  // `pass_done` is called even when there was nothing to show.
  EXPECT_EQ(window.events, std::vector<std::string>{"pass done"});
  EXPECT_TRUE(should_rearm(p));
}

TEST_F(QueuePump, TheViewHearsOfTheEndOfEachPassAfterItsLines) {
  log.log("一");
  log.log("二");
  pass();
  ASSERT_EQ(window.events.size(), 3u);
  EXPECT_EQ(window.events.back(), "pass done");
}

TEST_F(QueuePump, WindowCallsRunBeforeLogItems) {
  log.log("排队的日志");
  queue_ui([this] { window.events.push_back("call"); });
  pass();
  ASSERT_EQ(window.events.size(), 3u);
  // The line was queued first, yet the call comes first: the pump finishes the UI queue before it
  // takes log items.
  EXPECT_EQ(window.events[0], "call");
  EXPECT_EQ(lines(), std::vector<std::string>{"排队的日志\n"});
}

TEST_F(QueuePump, AFailingCallIsLoggedInTheSamePassAndTheNextCallRuns) {
  queue_ui([] { throw std::runtime_error("控件已销毁"); });
  // An int is no std::exception, so it ends in the catch-all handler, which has no text to add;
  // the second line below stops after the prefix.
  queue_ui([] { throw 42; });
  queue_ui([this] { window.events.push_back("next call"); });
  const PumpPass p = pass();
  EXPECT_EQ(p.calls_failed, 2u);
  EXPECT_EQ(p.calls_run, 1u);
  // The failures were logged earlier than this call ran, but their lines wait in the log queue
  // until the calls are done.
  EXPECT_EQ(window.events[0], "next call");
  EXPECT_EQ(lines(), (std::vector<std::string>{"界面更新失败，已忽略：控件已销毁\n",
                                               "界面更新失败，已忽略：\n"}));
  EXPECT_TRUE(should_rearm(p));
}

TEST_F(QueuePump, ACallQueuedByACallRunsInTheSamePass) {
  queue_ui([this] {
    window.events.push_back("first");
    queue_ui([this] { window.events.push_back("second"); });
  });
  pass();
  EXPECT_EQ(window.events, (std::vector<std::string>{"first", "second", "pass done"}));
  EXPECT_TRUE(calls.empty());
}

TEST_F(QueuePump, CounterCommands) {
  struct Case {
    const char* name;
    std::vector<CounterCommand> commands;
    std::int64_t start;
    std::int64_t expected;
    std::size_t lines;
  };
  // `lines` counts the log lines a case may show. In the last case "x" is dropped with one line
  // and the delta after it still applies, so the count goes from 0 to 1.
  const Case cases[] = {
      {"two up and one down", {{"bgdelta", 1}, {"bgdelta", 1}, {"bgdelta", -1}}, 0, 1, 0},
      {"never below zero", {{"bgdelta", -1}}, 0, 0, 0},
      {"set", {{"bgset", 4}}, 1, 4, 0},
      {"a fraction is cut", {{"bgset", 2.9}}, 0, 2, 0},
      {"another kind changes nothing and shows nothing", {{"other", 5}}, 3, 3, 0},
      {"a number that is no number is dropped with a line",
       {{"bgdelta", "x"}, {"bgdelta", 1}},
       0,
       1,
       1},
  };
  for (const Case& c : cases) {
    // The cases share one window, and `lines()` reads all its events, so those of the case before
    // must go.
    window.events.clear();
    window.waiting = c.start;
    for (const CounterCommand& command : c.commands) log_queue.put(command);
    const PumpPass p = pass();
    EXPECT_EQ(window.waiting, c.expected) << c.name;
    EXPECT_EQ(lines().size(), c.lines) << c.name;
    EXPECT_TRUE(should_rearm(p)) << c.name;
  }
}

TEST_F(QueuePump, MalformedItemsAreDroppedWithALineAndTheRestGoesOn) {
  queue_ui(UiQueueItem{});
  queue_ui([this] { window.events.push_back("call"); });
  log_queue.put(CounterCommand{"bgset", Json::array({1})});
  log.log("之后的日志");
  const PumpPass p = pass();
  // One is the empty call, the other the array given as a number.
  EXPECT_EQ(p.items_dropped, 2u);
  EXPECT_EQ(window.events.front(), "call");
  // The first take holds the bad command, the queued line and the line about the empty call. The
  // line about the command is put while that batch is being walked, so it arrives with the second
  // take and comes last.
  const std::vector<std::string> shown = lines();
  ASSERT_EQ(shown.size(), 3u);
  // One queue keeps one order: the line queued before the pass, then the lines of the pass.
  EXPECT_EQ(shown[0], "之后的日志\n");
  EXPECT_EQ(shown[1], "界面调用无效，已忽略。\n");
  EXPECT_EQ(shown[2], "后台等待计数指令无效，已忽略：bgset [1]\n");
  EXPECT_TRUE(should_rearm(p));
}

TEST_F(QueuePump, ACallThatClosesTheMainWindowEndsThePumpForGood) {
  queue_ui([this] { window.alive_value = false; });
  queue_ui([this] { window.events.push_back("never"); });
  log.log("留在队列里");
  const PumpPass p = pass();
  EXPECT_TRUE(p.window_gone);
  EXPECT_FALSE(should_rearm(p));
  // Empty also means that `pass_done` was skipped.
  EXPECT_TRUE(window.events.empty());
  // The pass returned before taking from the log queue, so the line is still there.
  EXPECT_EQ(log_queue.size(), 1u);
  EXPECT_FALSE(should_rearm(pass())) << "a pass after the window is gone does nothing";
}

TEST_F(QueuePump, ALogViewThatRefusesALineDropsOnlyThatLine) {
  window.fail_appends = true;
  log.log("丢失");
  log_queue.put(CounterCommand{"bgset", 2});
  PumpPass p = pass();
  // The window is still alive after the refused line, so the loop goes on to the counter command.
  EXPECT_EQ(p.items_dropped, 1u);
  EXPECT_EQ(window.waiting, 2);
  EXPECT_TRUE(should_rearm(p));

  // A line refused because the window is gone ends the pass and the pump.
  window.closed_by_append = true;
  // Refusing "a" ends the pass. "b" was taken in the same batch and is discarded with it, without
  // being counted as dropped.
  log.log("a");
  log.log("b");
  p = pass();
  EXPECT_TRUE(p.window_gone);
  EXPECT_FALSE(should_rearm(p));
}

TEST_F(QueuePump, ManyThreadsLogWhileThePumpDrains) {
  std::atomic<bool> done{false};
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        log.log("线程" + std::to_string(t) + "-" + std::to_string(i));
        if (i % 50 == 0) log.change_background_waiting(1);
      }
    });
  }
  // Joining on a thread of its own leaves the test thread free to pump. `done` turns true after
  // the last put, and the loop reads it before the size, so `done` with an empty queue means that
  // nothing more can come.
  std::thread finisher([&] {
    for (std::thread& producer : producers) producer.join();
    done = true;
  });
  std::size_t shown = 0;
  while (!done.load() || log_queue.size() > 0) shown += pass().lines_shown;
  finisher.join();
  EXPECT_EQ(shown, 2000u);
  // Each of the 4 threads adds 1 at i = 0, 50, … 450, ten times, which makes 40.
  EXPECT_EQ(window.waiting, 40);
  // Each thread's lines keep their order.
  std::vector<int> last(4, -1);
  for (const std::string& line : lines()) {
    // The thread number is the single character after the prefix, so this reading holds for up to
    // ten threads. For "线程3-17" it gives 3, and the index after the dash is 17.
    const int thread = line[std::string("线程").size()] - '0';
    const int index = std::stoi(line.substr(line.find('-') + 1));
    // Strictly greater, starting from -1, so a line shown twice fails as well as one out of order.
    EXPECT_GT(index, last[thread]) << line;
    last[thread] = index;
  }
}

}  // namespace
}  // namespace velmar::logs
