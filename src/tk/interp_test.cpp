/*
 * Drives the interpreter wrapper with real Tcl commands and checks typed words and results, errors
 * as exceptions, C++ callbacks, timers and teardown. Most tests work on one shared interpreter, so
 * Tcl variables they set stay behind and the commands they create are deleted by hand. The tests
 * that end a root window or a whole interpreter build their own, which leaves the shared one
 * usable for the others.
 */
#include "tk/interp.h"

#include <gtest/gtest.h>

#include <thread>

#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

using testing::shared_interp;

TEST(InterpTest, CallPassesTypedWordsAndReadsTypedResults) {
  Interp& interp = shared_interp();
  EXPECT_EQ(interp.call({"expr", "6 * 7"}).as_int(), 42);
  // Two characters but six UTF-8 bytes: a length of 2 shows that Tcl received characters, not
  // bytes.
  EXPECT_EQ(interp.call({"string", "length", "中文"}).as_int(), 2);
  EXPECT_DOUBLE_EQ(interp.call({"set", "::velmar_test_d", 2.5}).as_double(), 2.5);
  EXPECT_TRUE(interp.call({"set", "::velmar_test_b", true}).as_bool());
  // Each word must stay one element. Split at spaces, the result would hold five items (a, b, 1,
  // x, 3) instead of three.
  Result list = interp.call({"list", "a b", Value::List{1, "x"}, 3});
  std::vector<Result> items = list.as_list();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].str(), "a b");
  EXPECT_EQ(items[1].as_strings(), (std::vector<std::string>{"1", "x"}));
  EXPECT_EQ(items[2].as_int(), 3);
}

TEST(InterpTest, ErrorsCarryTheTclMessage) {
  Interp& interp = shared_interp();
  try {
    interp.call({"no_such_command_here", "x"});
    FAIL() << "expected TclError";
  } catch (const TclError& error) {
    EXPECT_NE(std::string(error.what()).find("no_such_command_here"), std::string::npos);
  }
  // The set command succeeds and returns "abc"; the exception comes from converting that result to
  // a number.
  EXPECT_THROW(interp.call({"set", "::velmar_test_s", "abc"}).as_int(), TclError);
  EXPECT_THROW(interp.call({"set", "::velmar_test_s", "abc"}).as_bool(), TclError);
}

TEST(InterpTest, UserTextIsNeverEvaluated) {
  Interp& interp = shared_interp();
  // Each text holds characters that mean something to the Tcl parser. Evaluated as a script,
  // "[exit 3]" would end the test process.
  const std::vector<std::string> texts = {
      "[exit 3]",          "$env(HOME)",     "{unbalanced",        "}",
      "a \"quoted\" word", "back\\slash\\n", "line one\nline two", "[set ::velmar_injected 1]",
      "{*}[list exit 4]",  "中文 [ ] $ { }"};
  Label label(interp.root());
  for (const std::string& text : texts) {
    label.configure({{"-text", text}});
    EXPECT_EQ(label.cget("-text").str(), text);
  }
  // The variable would exist only if the "[set ::velmar_injected 1]" text had run as a command.
  EXPECT_EQ(interp.call({"info", "exists", "::velmar_injected"}).as_int(), 0);
}

TEST(InterpTest, OtherThreadsAreRefused) {
  Interp& interp = shared_interp();
  bool refused = false;
  // The exception has to be caught inside the thread, since one that leaves a std::thread function
  // terminates the process. The join makes the plain bool readable afterwards.
  std::thread worker([&] {
    try {
      interp.call({"set", "x", 1});
    } catch (const WrongThreadError&) {
      refused = true;
    }
  });
  worker.join();
  EXPECT_TRUE(refused);
}

TEST(InterpTest, CommandsReceiveWordsAndReturnValues) {
  Interp& interp = shared_interp();
  std::vector<std::string> seen;
  std::string name = interp.create_command([&](const std::vector<std::string>& args) {
    seen = args;
    return Value(static_cast<int>(args.size()));
  });
  // The callback gets the words after the command name, so two words give the result 2.
  EXPECT_EQ(interp.call({name, "a [b]", "$c"}).as_int(), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a [b]", "$c"}));
  interp.delete_command(name);
  EXPECT_THROW(interp.call({name}), TclError);
}

TEST(InterpTest, CallbackErrorsGoToTheHandler) {
  Interp& interp = shared_interp();
  testing::CallbackErrors errors(interp);
  std::string name = interp.create_command(
      [](const std::vector<std::string>&) -> Value { throw velmar::Error("回调失败"); });
  // The callback's exception does not come back through call(); it ends up in the handler that
  // `errors` records from.
  EXPECT_NO_THROW(interp.call({name}));
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0], "回调失败");
  interp.delete_command(name);
}

TEST(InterpTest, BackgroundErrorsOfScriptsReachTheHandlerNotADialog) {
  Interp& interp = shared_interp();
  testing::CallbackErrors errors(interp);
  interp.call({"after", 0, Value::List{"error", "后台失败"}});
  // The script is only queued by "after 0", and Tcl reports its error from a later idle callback,
  // so more than one event may be needed. The limit of 100 bounds the wait.
  for (int i = 0; i < 100 && errors.messages.empty(); ++i) Tcl_DoOneEvent(0);
  EXPECT_EQ(errors.messages, std::vector<std::string>{"后台失败"});
}

/// A main window the way the program builds one: derived from the root window, with a
/// start-up timer that closes it.
class ClosingApp : public Root {
 public:
  explicit ClosingApp(Interp& interp) : Root(interp), status_(*this, {{"-text", "就绪"}}) {
    title("VelmarAI");
    status_.pack();
    after(20, [this] {
      ticks = 1;
      // This ends the Tk window while the C++ object lives on in the test, which can still read
      // `ticks` after the loop.
      destroy();
    });
  }
  int ticks = 0;

 private:
  Label status_;
};

TEST(InterpTest, MainloopEndsWhenTheRootWindowIsDestroyed) {
  Interp own;  // a second interpreter beside the shared one
  {
    ClosingApp app(own);
    // Returns once the 20 ms timer set in the constructor has destroyed the root window.
    own.mainloop();
    EXPECT_EQ(app.ticks, 1);
    EXPECT_FALSE(app.alive());
  }
  EXPECT_FALSE(own.has_root());
  EXPECT_THROW(own.call({"label", ".late"}), TclError);
  EXPECT_TRUE(shared_interp().has_root());
}

TEST(InterpTest, ObjectsOutlivingTheirInterpreterTurnInert) {
  auto own = std::make_unique<Interp>();
  auto frame = std::make_unique<Frame>(own->root());
  auto timers = std::make_unique<TimerOwner>(*own);
  timers->after(1000, [] { ADD_FAILURE() << "timer of a dead interpreter ran"; });
  // The interpreter goes first, while a window object and a pending timer still refer to it. Both
  // must notice, and their destructors below then run without an interpreter.
  own.reset();
  EXPECT_FALSE(frame->alive());
  EXPECT_EQ(timers->pending_timers(), 0u);
  frame.reset();
  timers.reset();
}

TEST(InterpTest, ClamThemeIsAvailable) {
  Interp& interp = shared_interp();
  std::vector<std::string> names = interp.call({"ttk::style", "theme", "names"}).as_strings();
  EXPECT_NE(std::find(names.begin(), names.end(), "clam"), names.end());
}

}  // namespace
}  // namespace velmar::tk
