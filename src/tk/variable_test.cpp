/*
 * Runs the typed Tcl variables against one interpreter and compares what get() returns with what
 * was stored. Values enter either through the C++ setters or through a raw Tcl "set" on name(),
 * which can store text the typed setters would not accept. The last two tests cover write traces
 * and the unsetting of the Tcl variable when its C++ object ends.
 */
#include "tk/variable.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

using testing::shared_interp;

TEST(VariableTest, ValuesRoundTripAndNamesAreUnique) {
  Interp& interp = shared_interp();
  StringVar a(interp, "初始");
  StringVar b(interp);
  EXPECT_NE(a.name(), b.name());
  EXPECT_EQ(a.get(), "初始");
  // Evaluated as a script, this text would run a command and leave a brace open. Getting it back
  // unchanged shows that it travels as one value.
  a.set("[exit 3] {x");
  EXPECT_EQ(a.get(), "[exit 3] {x");
  IntVar i(interp, 5);
  i.set(-12);
  EXPECT_EQ(i.get(), -12);
  DoubleVar d(interp, 1.5);
  EXPECT_DOUBLE_EQ(d.get(), 1.5);
  BooleanVar f(interp);
  f.set(true);
  EXPECT_TRUE(f.get());
}

// "3.9" is no integer, so get() reads it as a real and truncates it to 3. "18446744073709551615"
// wraps to -1, and that sign contradicts the unsigned text, so it is refused.
TEST(VariableTest, NumericVariablesRejectOtherText) {
  Interp& interp = shared_interp();
  IntVar i(interp);
  DoubleVar d(interp);
  BooleanVar b(interp);
  struct Case {
    std::string text;
    bool int_ok;
    std::int64_t int_value;
  };
  for (const Case& c : std::vector<Case>{{"abc", false, 0},
                                         {"", false, 0},
                                         {"42", true, 42},
                                         {"3.9", true, 3},
                                         {" 7 ", true, 7},
                                         {"1e2", true, 100},
                                         // Numbers a 64-bit integer cannot hold are refused
                                         // like other text, never clamped.
                                         {"1e30", false, 0},
                                         {"-1e30", false, 0},
                                         {"nan", false, 0},
                                         {"inf", false, 0},
                                         {"-inf", false, 0},
                                         {"9223372036854775808", false, 0},
                                         {"9.3e18", false, 0},
                                         {"-9223372036854775809", false, 0},
                                         {"18446744073709551615", false, 0},
                                         {"-18446744073709551615", false, 0},
                                         {"0x8000000000000000", false, 0},
                                         {"99999999999999999999", false, 0},
                                         {"-0", true, 0},
                                         // The ends of the range are kept.
                                         {"9223372036854775807", true, INT64_MAX},
                                         {"-9223372036854775808", true, INT64_MIN},
                                         {"-9.223372036854775808e18", true, INT64_MIN},
                                         {"9.2e18", true, 9200000000000000000}}) {
    // Goes through Tcl because IntVar::set takes an integer and could not store text such as
    // "abc".
    interp.call({"set", i.name(), c.text});
    if (c.int_ok) {
      EXPECT_EQ(i.get(), c.int_value) << c.text;
    } else {
      EXPECT_THROW(i.get(), TclError) << c.text;
    }
  }
  interp.call({"set", d.name(), "abc"});
  EXPECT_THROW(d.get(), TclError);
  for (const std::string yes : {"yes", "true", "on", "1"}) {
    interp.call({"set", b.name(), yes});
    EXPECT_TRUE(b.get()) << yes;
  }
  interp.call({"set", b.name(), "maybe"});
  EXPECT_THROW(b.get(), TclError);
}

TEST(VariableTest, WriteTracesSeeWidgetAndCodeWritesUntilRemoved) {
  Interp& interp = shared_interp();
  StringVar var(interp);
  std::vector<std::string> seen;
  TraceId id = var.trace_write([&] { seen.push_back(var.get()); });
  var.set("一");
  // Linking the entry loads "一" from the variable without writing to it, so the insertion causes
  // just one more trace call.
  Entry entry(interp.root(), {{"-textvariable", var.name()}});
  entry.insert("end", "二");
  EXPECT_EQ(seen, (std::vector<std::string>{"一", "一二"}));
  var.trace_remove(id);
  var.set("三");
  EXPECT_EQ(seen.size(), 2u);
}

TEST(VariableTest, EndingTheVariableUnsetsIt) {
  Interp& interp = shared_interp();
  std::string name;
  {
    IntVar var(interp, 3);
    // Leaves the trace in place, so the destructor has to remove it before it unsets the variable.
    var.trace_write([] {});
    // Copied because name() refers to a string that ends with the variable.
    name = var.name();
    EXPECT_TRUE(interp.call({"info", "exists", name}).as_bool());
  }
  EXPECT_FALSE(interp.call({"info", "exists", name}).as_bool());
}

}  // namespace
}  // namespace velmar::tk
