/*
 * Drives widget handles against a live Tk interpreter that the tests share. A test builds handles
 * under the root window, acts through their methods or through raw Tcl commands sent with
 * interp.call, and then reads the effect back from the other side. Much of it concerns lifetime:
 * whether the handle or the Tk widget goes first, names, bindings and callback commands must be
 * given back. Because the interpreter outlives a single test, callback counts are compared with a
 * value taken beforehand, and what no handle owns is deleted by hand.
 */
#include "tk/widget.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "tk/test_interp.h"

namespace velmar::tk {
namespace {

using testing::callback_command_count;
using testing::shared_interp;

/// A page class built the way the program's pages are: a frame with members.
class CounterPage : public Frame {
 public:
  // The Frame base is complete before button_ is built, so *this can already serve as the button's
  // parent. The click command is made through button_ and is therefore freed with the button, not
  // with the page.
  explicit CounterPage(Widget& parent) : Frame(parent), button_(*this, {{"-text", "加一"}}) {
    button_.configure({{"-command", button_.command([this] { ++clicks; })}});
    button_.pack();
    bind("<<Bump>>", [this] { ++clicks; });
  }
  int clicks = 0;
  Button& button() { return button_; }

 private:
  // As a member it ends before the Frame base does, so the child's handle goes before its
  // parent's.
  Button button_;
};

// Gives each test the shared interpreter and a collector of callback errors. The collector is
// initialised from interp, so it must stay declared after it.
class WidgetTest : public ::testing::Test {
 protected:
  Interp& interp = shared_interp();
  testing::CallbackErrors errors{interp};
  // Runs idle work still pending from an earlier test before this one starts.
  void SetUp() override { interp.update_idletasks(); }
  // Runs after the test body has returned, so messages gathered while its local widgets were being
  // destroyed count too.
  void TearDown() override { EXPECT_TRUE(errors.messages.empty()); }
};

TEST_F(WidgetTest, PathsAreUniquePerParent) {
  Frame a(interp.root());
  Frame b(interp.root());
  Label la(a);
  Label lb(a);
  EXPECT_NE(a.path(), b.path());
  EXPECT_NE(la.path(), lb.path());
  // rfind with start 0 can match only at the front, which makes this a prefix test. The added dot
  // keeps a parent such as ".frame1" from matching a path under ".frame10".
  EXPECT_EQ(la.path().rfind(a.path() + ".", 0), 0u);
  EXPECT_EQ(interp.call({"winfo", "parent", la.path()}).str(), a.path());
}

TEST_F(WidgetTest, AGoneChildsNameIsTakenAgainWithoutItsCallbacks) {
  // Tk keeps every distinct widget name until the process ends: children made and destroyed
  // over and over (a gallery's tiles) must come back under the same names.
  Frame holder(interp.root());
  // The Widget& type matters: passing a Frame directly to Frame's constructor would select the
  // copy constructor instead of making a child.
  Widget& parent = holder;
  std::set<std::string> names;
  int old_clicks = 0;
  for (int i = 0; i < 50; ++i) {
    auto tile = std::make_unique<Frame>(parent);
    auto caption = std::make_unique<Label>(static_cast<Widget&>(*tile));
    tile->bind("<<Bump>>", [&] { ++old_clicks; });
    names.insert(tile->path());
    names.insert(caption->path());
    // Even rounds end the tile's handle while the caption's handle still exists; odd rounds
    // destroy the Tk widget under both live handles. Both orders must release the names.
    if (i % 2 == 0) {
      tile.reset();  // the handle goes first
    } else {
      interp.call({"destroy", tile->path()});  // the Tk side goes first
    }
    interp.update_idletasks();
  }
  // Fifty rounds insert 100 paths, which collapse to two if each round takes the same numbers
  // again.
  EXPECT_EQ(names.size(), 2u) << "one tile and one caption name in all";
  // A new child under the reused name does not run the callbacks of the one before it.
  Frame tile(parent);
  // Finding the old path proves the name was reused. The event would then raise old_clicks if a
  // binding from the loop had survived under that name.
  EXPECT_TRUE(names.contains(tile.path()));
  tile.event_generate("<<Bump>>");
  EXPECT_EQ(old_clicks, 0);
  // Children alive at the same time keep names of their own; a kind has its own numbers.
  Frame second(parent);
  Label label(parent);
  // The first tile still holds the reused number, so the second needs another. The label hangs
  // directly under holder, whereas the captions were children of a tile, so its path differs as
  // well.
  EXPECT_NE(second.path(), tile.path());
  EXPECT_FALSE(names.contains(second.path()));
  EXPECT_FALSE(names.contains(label.path()));
}

// One click through the button's command and one virtual event both raise the same counter, giving
// 2. Generated events are processed at once, so no update is needed before the check.
TEST_F(WidgetTest, DerivedPageRunsItsCallbacks) {
  CounterPage page(interp.root());
  page.pack();
  interp.update();
  page.button().invoke();
  page.event_generate("<<Bump>>");
  EXPECT_EQ(page.clicks, 2);
}

TEST_F(WidgetTest, EndingTheHandleDestroysTheWidgetAndFreesItsCallbacks) {
  std::size_t before = callback_command_count(interp);
  std::string path;
  std::string button_path;
  {
    CounterPage page(interp.root());
    // Both paths are copied out because the handles that hold them are gone when Tk is asked about
    // them.
    path = page.path();
    button_path = page.button().path();
    EXPECT_GT(callback_command_count(interp), before);
  }
  interp.update_idletasks();
  EXPECT_FALSE(interp.call({"winfo", "exists", path}).as_bool());
  EXPECT_FALSE(interp.call({"winfo", "exists", button_path}).as_bool());
  EXPECT_EQ(callback_command_count(interp), before);
}

/// A page that counts its own <Destroy> events into an outside counter.
class DestroyWatchingPage : public Frame {
 public:
  // The counter is held by reference and must outlive the page, since the handler writes to it
  // through this.
  DestroyWatchingPage(Widget& parent, int& outside) : Frame(parent), outside_(outside) {
    bind("<Destroy>", [this] { ++outside_; });
  }

 private:
  int& outside_;
};

// When the handle ends, the derived part with outside_ is gone before the Widget destructor runs,
// so a <Destroy> handler called then would use a dead member. The count must stay 0. Destroying
// from the Tk side leaves the object whole, and there the handler does run once.
TEST_F(WidgetTest, EndingHandleRunsNoCallbackOfItsOwnDestruction) {
  int destroys = 0;
  { DestroyWatchingPage page(interp.root(), destroys); }
  EXPECT_EQ(destroys, 0);
  auto page = std::make_unique<DestroyWatchingPage>(interp.root(), destroys);
  interp.call({"destroy", page->path()});  // destroyed from the Tk side: the object lives
  EXPECT_EQ(destroys, 1);
}

// Destroying the page in Tk also takes its child button, so both handles must report not alive.
// Later widget commands throw TclError to the caller.
TEST_F(WidgetTest, DestroyingTheTkWidgetFirstLeavesAnInertHandle) {
  std::size_t before = callback_command_count(interp);
  auto page = std::make_unique<CounterPage>(interp.root());
  interp.call({"destroy", page->path()});
  EXPECT_FALSE(page->alive());
  EXPECT_FALSE(page->button().alive());
  interp.update_idletasks();
  EXPECT_EQ(callback_command_count(interp), before);
  EXPECT_THROW(page->configure({{"-width", 3}}), TclError);
  page.reset();  // ends without touching the destroyed widget
}

TEST_F(WidgetTest, DetachedWidgetOutlivesItsHandle) {
  std::string path;
  {
    Label label(interp.root(), {{"-text", "留下"}});
    label.detach();
    path = label.path();
  }
  EXPECT_TRUE(interp.call({"winfo", "exists", path}).as_bool());
  // Nothing owns the detached label any more, so it would stay under the shared root without this.
  interp.call({"destroy", path});
}

TEST_F(WidgetTest, OwnedChildrenGoWithTheirParentHandle) {
  std::string child_path;
  {
    Frame frame(interp.root());
    // The reference returned by child() ends with frame, so the path is copied to a string outside
    // the block.
    child_path = frame.child<Label>({{"-text", "无人引用"}}).path();
    frame.child<Frame>();
    EXPECT_TRUE(interp.call({"winfo", "exists", child_path}).as_bool());
  }
  EXPECT_FALSE(interp.call({"winfo", "exists", child_path}).as_bool());
}

TEST_F(WidgetTest, BindingsDeliverEventFields) {
  Frame frame(interp.root(), {{"-width", 100}, {"-height", 50}});
  frame.pack();
  interp.update();
  Event seen;
  frame.bind("<ButtonPress-1>", [&](const Event& e) { seen = e; });
  frame.event_generate("<ButtonPress-1>", {{"-x", 7}, {"-y", 9}});
  EXPECT_EQ(seen.widget, frame.path());
  EXPECT_EQ(seen.x, 7);
  EXPECT_EQ(seen.y, 9);
  EXPECT_EQ(seen.button, 1);
  frame.bind("<KeyPress>", [&](const Event& e) { seen = e; });
  // Tk delivers key events to the window with the focus, so the frame must have it before the key
  // is generated.
  frame.focus_force();
  interp.update();
  frame.event_generate("<KeyPress>", {{"-keysym", "a"}});
  EXPECT_EQ(seen.keysym, "a");
  EXPECT_EQ(seen.text, "a");
  // Bound after the first layout, so the width seen comes from the change from 100 to 120.
  frame.bind("<Configure>", [&](const Event& e) { seen = e; });
  frame.configure({{"-width", 120}});
  interp.update();
  EXPECT_EQ(seen.width, 120);
}

TEST_F(WidgetTest, AddedBindingsRunBesideReplacedOnesAndBreakStopsLaterTags) {
  Frame frame(interp.root());
  frame.pack();
  interp.update();
  std::vector<std::string> order;
  frame.bind("<<Go>>", [&] { order.push_back("first"); });
  frame.bind(
      "<<Go>>", [&] { order.push_back("second"); }, BindMode::add);
  // Tk runs the widget's own tag before its class tag, which puts "class" last. The tag covers
  // other classic frames too, but this frame owns the callback and takes it away when it ends.
  frame.bind_class("Frame", "<<Go>>", [&] { order.push_back("class"); });
  frame.event_generate("<<Go>>");
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "class"}));

  order.clear();
  // The default replace mode drops both "first" and "second", and the stop result keeps the class
  // binding from running, so one entry remains.
  frame.bind("<<Go>>", [&] {
    order.push_back("only");
    return EventResult::stop;
  });
  frame.event_generate("<<Go>>");
  EXPECT_EQ(order, (std::vector<std::string>{"only"}));
}

TEST_F(WidgetTest, ClassBindingIsRemovedWithItsOwner) {
  Frame target(interp.root());
  target.pack();
  interp.update();
  int calls = 0;
  {
    Frame owner(interp.root());
    owner.bind_class("VelmarTestTag", "<<Ping>>", [&] { ++calls; });
    // This replaces the whole tag list, so the target no longer reacts to its class or "all" tags.
    // It keeps the test tag after owner ends, which lets the second event show that the binding is
    // gone.
    target.bindtags({target.path(), "VelmarTestTag"});
    target.event_generate("<<Ping>>");
    EXPECT_EQ(calls, 1);
  }
  interp.update_idletasks();
  EXPECT_EQ(interp.call({"bind", "VelmarTestTag", "<<Ping>>"}).str(), "");
  target.event_generate("<<Ping>>");
  EXPECT_EQ(calls, 1);
}

TEST_F(WidgetTest, VirtualEventsFireFromTheirPhysicalSequence) {
  Frame frame(interp.root());
  frame.pack();
  frame.event_add("<<VelmarTestVirtual>>", {"<Control-Key-q>"});
  int calls = 0;
  frame.bind("<<VelmarTestVirtual>>", [&] { ++calls; });
  frame.focus_force();
  interp.update();
  frame.event_generate("<Control-Key-q>");
  EXPECT_EQ(calls, 1);
  // A virtual event definition belongs to the interpreter rather than to the frame, so it must be
  // deleted explicitly.
  interp.call({"event", "delete", "<<VelmarTestVirtual>>"});
}

TEST_F(WidgetTest, CanvasItemBindingsAndCommandArguments) {
  Canvas canvas(interp.root(), {{"-width", 100}, {"-height", 100}});
  canvas.pack();
  interp.update();
  int id = canvas.create("rectangle", {10, 10, 50, 50}, {{"-fill", "#3b3b3b"}, {"-tags", "card"}});
  std::vector<int> hits;
  canvas.tag_bind("card", "<ButtonPress-1>", [&](const Event& e) { hits.push_back(e.x); });
  // Motion makes the canvas pick the item under the pointer: (20, 20) lies inside the 10 to 50
  // square and (90, 90) outside. The release comes before the next move because a canvas keeps its
  // current item while a button is held. Only the first press may therefore be recorded.
  canvas.event_generate("<Motion>", {{"-x", 20}, {"-y", 20}});
  canvas.event_generate("<ButtonPress-1>", {{"-x", 20}, {"-y", 20}});
  canvas.event_generate("<ButtonRelease-1>", {{"-x", 20}, {"-y", 20}});
  canvas.event_generate("<Motion>", {{"-x", 90}, {"-y", 90}});
  canvas.event_generate("<ButtonPress-1>", {{"-x", 90}, {"-y", 90}});
  EXPECT_EQ(hits, std::vector<int>{20});
  EXPECT_EQ(canvas.bbox(id).size(), 4u);

  std::vector<std::string> scroll_args;
  std::string command = canvas.command_with_args([&](const std::vector<std::string>& args) {
    scroll_args = args;
    return Value();
  });
  canvas.configure({{"-yscrollcommand", command}, {"-scrollregion", Value::List{0, 0, 100, 400}}});
  interp.update();
  // Tk appends the first and last visible fractions. At the top of the region they are 0 and
  // roughly 100/400 = 0.25; the bounds are loose because borders shift the exact value.
  ASSERT_EQ(scroll_args.size(), 2u);
  EXPECT_LT(std::stod(scroll_args[0]), 0.01);
  EXPECT_LT(std::stod(scroll_args[1]), 0.5);  // a quarter of the region is visible
}

TEST_F(WidgetTest, GeometryManagersAndWinfo) {
  Toplevel top(interp.root());
  top.geometry("300x200+10+20");
  Frame frame(top, {{"-width", 80}, {"-height", 40}});
  frame.grid({{"-row", 0}, {"-column", 0}, {"-padx", 3}});
  interp.update();
  EXPECT_TRUE(frame.winfo_ismapped());
  EXPECT_EQ(frame.winfo_reqwidth(), 80);
  EXPECT_EQ(frame.winfo_class(), "Frame");
  EXPECT_EQ(frame.winfo_toplevel(), top.path());
  EXPECT_NE(frame.winfo_id(), 0);
  frame.grid_remove();
  interp.update();
  EXPECT_FALSE(frame.winfo_ismapped());
  frame.grid();  // a plain re-grid restores the kept options
  // grid info returns alternating names and values, which Tcl can read as a dictionary. The 3
  // comes from the first grid() call, as the second passed no options.
  EXPECT_EQ(interp.call({"dict", "get", interp.call({"grid", "info", frame.path()}).str(), "-padx"})
                .as_int(),
            3);
  // Tk refuses to pack into a container that grid still manages, so the frame must leave the grid
  // first.
  frame.grid_forget();
  frame.pack({{"-side", "left"}});
  frame.pack_forget();
  frame.place({{"-x", 5}, {"-y", 5}});
  frame.place_forget();
  EXPECT_GT(top.winfo_screenwidth(), 0);
}

TEST_F(WidgetTest, WindowManagerCalls) {
  Toplevel top(interp.root());
  // Brackets and a dollar sign would be substituted in a Tcl script; they must arrive as plain
  // text.
  top.title("标题 [x] $y");
  EXPECT_EQ(top.title(), "标题 [x] $y");
  top.geometry("320x240+30+40");
  top.minsize(200, 100);
  interp.update();
  // Only the size part is compared, as a window manager may place the window elsewhere.
  EXPECT_EQ(top.geometry().substr(0, 7), "320x240");
  EXPECT_FALSE(top.overrideredirect());
  BorderlessWindow borderless(interp.root());
  EXPECT_TRUE(borderless.overrideredirect());
  EXPECT_EQ(borderless.winfo_class(), "Toplevel");
  top.attributes({{"-topmost", true}});
  // The value itself is left open because a window manager may not honour the request; it need
  // only read as a boolean.
  EXPECT_NO_THROW(top.attribute("-topmost").as_bool());
  top.withdraw();
  EXPECT_EQ(top.state(), "withdrawn");
  top.deiconify();
  interp.update();
  EXPECT_EQ(top.state(), "normal");
  int closes = 0;
  top.protocol("WM_DELETE_WINDOW", [&] { ++closes; });
  // The inner call returns the command registered for the protocol, and the outer one runs it,
  // standing in for a user closing the window.
  interp.call({interp.call({"wm", "protocol", top.path(), "WM_DELETE_WINDOW"}).str()});
  EXPECT_EQ(closes, 1);
}

TEST_F(WidgetTest, ThemedWidgetsAndTheirHelpers) {
  Frame frame(interp.root());
  // The values hold a space and braces, so they come back intact only if list elements are quoted
  // properly.
  Combobox box(frame, {{"-values", Value::List{"甲", "乙 丙", "{丁}"}}, {"-state", "readonly"}});
  box.current(1);
  EXPECT_EQ(box.get(), "乙 丙");
  EXPECT_EQ(box.current(), 1);
  Entry entry(frame);
  entry.set_text("[文本]");
  EXPECT_EQ(entry.get(), "[文本]");
  Text text(frame);
  text.insert("end", "a\n{b}");
  // The default end index "end-1c" leaves out the newline Tk keeps at the end of a text widget.
  EXPECT_EQ(text.get(), "a\n{b}");
  Treeview tree(frame, {{"-columns", Value::List{"name"}}});
  std::string item = tree.insert("", "end", {{"-text", "行"}, {"-values", Value::List{"x y"}}});
  EXPECT_EQ(tree.children(), std::vector<std::string>{item});
  EXPECT_EQ(tree.item(item, "-values").as_strings(), std::vector<std::string>{"x y"});
  Canvas canvas(frame, {{"-width", 50}, {"-height", 50}});
  int id =
      canvas.create("polygon", {1, 1, 20, 1, 20, 20}, {{"-smooth", true}, {"-splinesteps", 24}});
  EXPECT_EQ(canvas.find_withtag(id), std::vector<int>{id});
  EXPECT_EQ(canvas.itemcget(id, "-splinesteps").as_int(), 24);
  canvas.delete_items("all");
  EXPECT_TRUE(canvas.find_withtag("all").empty());
  Progressbar bar(frame, {{"-maximum", 10}, {"-value", 4}});
  EXPECT_DOUBLE_EQ(bar.cget("-value").as_double(), 4.0);
  Labelframe group(frame, {{"-text", "组"}});
  Separator line(frame);
  // The command is a two-word prefix, the canvas path and "yview", to which Tk appends the scroll
  // arguments.
  TtkScrollbar scroll(frame,
                      {{"-orient", "vertical"}, {"-command", Value::List{canvas.path(), "yview"}}});
  Scrollbar classic(frame);
  Checkbutton check(frame);
  Spinbox spin(frame, {{"-from", 0}, {"-to", 5}});
  EXPECT_EQ(scroll.winfo_class(), "TScrollbar");
}

}  // namespace
}  // namespace velmar::tk
