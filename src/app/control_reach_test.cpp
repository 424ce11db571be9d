// Every control of the task page, the editor page (in each work mode, during a run), the
// home page and the title writer page can be reached and read on a small screen under a window
// manager: brought into view by scrolling its page, it is shown whole inside the page's visible
// area and on the screen, and is at least as wide as its longest text (a combo box: its opened list
// as wide as its longest value).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_window_test_support.h"
#include "app/run_in_flight_test_support.h"
#include "app/run_window_test_support.h"
#include "base/atomic_file.h"
#include "base/path_text.h"
#include "platform/scoped_env_for_test.h"
#include "testing/fake_image_service.h"
#include "testing/fake_service.h"
#include "testing/held_gate.h"
#include "testing/screen_grab.h"
#include "testing/xvfb_fixture.h"
#include "title_writer/title_writer_page.h"
#include "titles/test_support.h"
#include "workspace_logic/run_mirror.h"
// Tk last: its Xlib macros must not reach other headers.
#include <tk.h>

namespace velmar {
namespace {

using testing::MainWindowFixture;
using testing::RunInFlight;
using testing::WAIT_LIMIT_SECONDS;
using Page = VisualWorkspace::Page;

/// A private display of `size` with openbox on it, kept for the rest of the process (and
/// stopped at its exit): the toolkit keeps its connection to a display open after its
/// interpreter ends, and a server going away under it would end the process.
struct SmallScreen {
  XvfbServer server;
  OpenboxWm wm;
  explicit SmallScreen(const std::string& size) : server(size + "x24"), wm(server.display_name()) {}
};
SmallScreen& screen_1366() {
  static SmallScreen screen("1366x768");
  return screen;
}
SmallScreen& screen_1920() {
  static SmallScreen screen("1920x1080");
  return screen;
}
SmallScreen& screen_1100() {
  static SmallScreen screen("1100x700");
  return screen;
}

/// A rectangle on the screen.
struct Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool inside(const Box& outer) const {
    return left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom;
  }
};
std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "(" << box.left << "," << box.top << ")-(" << box.right << "," << box.bottom << ")";
}

/// A button or a box the user works with, and the width its longest text needs.
struct Control {
  std::string path;
  std::string text;  ///< the longest text it shows, for the report
  int needed_width = 0;
  /// A text box: the height of the lines it must show whole (three, or fewer when it is
  /// built smaller) inside its padding.
  int needed_height = 0;
};

class Walk {
 public:
  explicit Walk(tk::Interp& interp) : interp_(interp) {}

  std::string text(std::initializer_list<tk::Value> words) { return interp_.call(words).str(); }
  std::vector<std::string> text_list(std::initializer_list<tk::Value> words) {
    return interp_.call(words).as_strings();
  }
  int number(std::initializer_list<tk::Value> words) {
    return static_cast<int>(interp_.call(words).as_int());
  }
  Box box_of(const std::string& path) {
    const int x = number({"winfo", "rootx", path});
    const int y = number({"winfo", "rooty", path});
    return {x, y, x + number({"winfo", "width", path}), y + number({"winfo", "height", path})};
  }
  int measure(const tk::Value& font, const std::string& words) {
    return number({"font", "measure", font, words});
  }
  /// The font a themed widget draws its text in: its own, else its style's, else the
  /// toolkit's text font.
  tk::Value themed_font(const std::string& path) {
    std::string font;
    const std::string kind = text({"winfo", "class", path});
    if (kind == "TCombobox" || kind == "TEntry" || kind == "TSpinbox")
      font = text({path, "cget", "-font"});
    if (font.empty()) {
      std::string style = text({path, "cget", "-style"});
      if (style.empty()) style = text({"winfo", "class", path});
      font = text({"ttk::style", "lookup", style, "-font"});
    }
    return tk::Value(font.empty() ? std::string("TkTextFont") : font);
  }

  /// The controls below `root` that the layout shows (every widget from `root` down to
  /// them is managed), in tree order.
  std::vector<Control> controls_below(const std::string& root) {
    std::vector<Control> out;
    collect(root, out);
    return out;
  }

  /// Scrolls `canvas` vertically so that `path` stands in the middle of its visible part
  /// (as far as the scroll region allows) and lets the toolkit redraw.
  void scroll_into_view(const std::string& canvas, const std::string& path) {
    const std::vector<std::string> region =
        interp_.call({canvas, "cget", "-scrollregion"}).as_strings();
    if (region.size() == 4) {
      const double height = std::atof(region[3].c_str()) - std::atof(region[1].c_str());
      const double visible = number({"winfo", "height", canvas});
      // The widget's top in the scrolled content: its place on the screen less the
      // canvas's, plus what is scrolled off above.
      const double first = std::atof(interp_.call({canvas, "yview"}).as_strings()[0].c_str());
      const double top = box_of(path).top - box_of(canvas).top + first * height;
      const double centre = top + number({"winfo", "height", path}) / 2.0;
      const double fraction = std::clamp((centre - visible / 2.0) / height, 0.0, 1.0);
      interp_.call({canvas, "yview", "moveto", fraction});
    }
    interp_.update();
    interp_.update();
  }

  /// The part of the screen the main window covers.
  Box screen() {
    const Box window = box_of(".");
    return {std::max(window.left, 0), std::max(window.top, 0),
            std::min(window.right, number({"winfo", "screenwidth", "."})),
            std::min(window.bottom, number({"winfo", "screenheight", "."}))};
  }

  /// Turns the wheel (buttons 4 and 5, as X11 gives it) over the frame that holds `path`
  /// until `path` lies inside the visible part of `canvas` or the view moves no more.
  void wheel_into_view(const std::string& canvas, const std::string& path) {
    const std::string over = text({"winfo", "parent", path});
    for (int turn = 0; turn < 200; ++turn) {
      const Box shown = box_of(path);
      const Box view = box_of(canvas);
      if (shown.inside(view)) return;
      const std::string before = text({canvas, "yview"});
      const bool down = shown.bottom > view.bottom;
      interp_.call({"event", "generate", over, down ? "<Button-5>" : "<Button-4>"});
      interp_.update();
      if (text({canvas, "yview"}) == before) return;
    }
  }

  /// Checks every control below `root` against the visible part of `canvas` and the screen,
  /// each brought into view by the wheel when `by_wheel`, else by moving the view.
  void check_all(const std::string& where, const std::string& canvas, const std::string& root,
                 bool by_wheel = false) {
    const std::vector<Control> controls = controls_below(root);
    EXPECT_FALSE(controls.empty()) << where;
    for (const Control& control : controls) {
      if (by_wheel) {
        wheel_into_view(canvas, control.path);
      } else {
        scroll_into_view(canvas, control.path);
      }
      SCOPED_TRACE(where + ": " + control.path + " \"" + control.text + "\"");
      EXPECT_TRUE(interp_.call({"winfo", "ismapped", control.path}).as_bool());
      const Box shown = box_of(control.path);
      const Box view = box_of(canvas);
      EXPECT_TRUE(shown.inside(view)) << shown << " outside the view " << view;
      EXPECT_TRUE(shown.inside(screen())) << shown << " outside the screen " << screen();
      // Cut by no frame on the way up to the canvas either.
      for (std::string up = text({"winfo", "parent", control.path}); up != canvas && !up.empty();
           up = text({"winfo", "parent", up})) {
        EXPECT_TRUE(shown.inside(box_of(up))) << shown << " outside " << up << " " << box_of(up);
      }
      EXPECT_GE(shown.right - shown.left, control.needed_width);
      EXPECT_GE(shown.bottom - shown.top, control.needed_height) << "lines of a text box";
      if (text({"winfo", "class", control.path}) == "TCombobox") check_opened_list(control.path);
    }
  }

  /// Checks every control below `root`, a part of the page that does not scroll, and `root`
  /// itself against the screen and every frame up to the main window.
  void check_fixed(const std::string& where, const std::string& root) {
    std::vector<Control> controls = controls_below(root);
    controls.push_back(Control{root, "", 0});
    for (const Control& control : controls) {
      SCOPED_TRACE(where + ": " + control.path + " \"" + control.text + "\"");
      EXPECT_TRUE(interp_.call({"winfo", "ismapped", control.path}).as_bool());
      const Box shown = box_of(control.path);
      EXPECT_TRUE(shown.inside(screen())) << shown << " outside the screen " << screen();
      for (std::string up = text({"winfo", "parent", control.path}); up != "." && !up.empty();
           up = text({"winfo", "parent", up})) {
        EXPECT_TRUE(shown.inside(box_of(up))) << shown << " outside " << up << " " << box_of(up);
      }
      EXPECT_GE(shown.right - shown.left, control.needed_width);
      if (text({"winfo", "class", control.path}) == "TCombobox") check_opened_list(control.path);
    }
  }

  /// Opens the list of the combo box `box` and checks that it is as wide as its longest
  /// value in the list's own font and lies on the screen, then closes it.
  void check_opened_list(const std::string& box) {
    if (text({box, "cget", "-state"}) == "disabled") return;
    interp_.call({"ttk::combobox::Post", box});
    interp_.update();
    const std::string list = box + ".popdown.f.l";
    int longest = 0;
    std::string value_shown;
    for (const std::string& value : interp_.call({box, "cget", "-values"}).as_strings()) {
      const int width = measure(tk::Value(text({list, "cget", "-font"})), value);
      if (width > longest) {
        longest = width;
        value_shown = value;
      }
    }
    EXPECT_GE(number({"winfo", "width", list}), longest)
        << "opened list of " << box << " \"" << value_shown << "\"";
    const std::string popdown = box + ".popdown";
    const Box whole{0, 0, number({"winfo", "screenwidth", "."}),
                    number({"winfo", "screenheight", "."})};
    EXPECT_TRUE(box_of(popdown).inside(whole))
        << "opened list of " << box << " " << box_of(popdown) << " off the screen";
    interp_.call({"ttk::combobox::Unpost", box});
    interp_.update();
  }

 private:
  void collect(const std::string& path, std::vector<Control>& out) {
    for (const std::string& child : interp_.call({"winfo", "children", path}).as_strings()) {
      const std::string kind = text({"winfo", "class", child});
      if (kind == "Toplevel" || kind == "Menu") continue;
      if (text({"winfo", "manager", child}).empty()) continue;  // not shown by the layout
      if (std::optional<Control> control = as_control(child, kind)) out.push_back(*control);
      collect(child, out);
    }
  }

  std::optional<Control> as_control(const std::string& path, const std::string& kind) {
    if (kind == "TCombobox") {
      // A long value may show cut in the box: its opened list shows it whole.
      return Control{path, text({path, "get"}), 60};
    }
    if (kind == "TSpinbox" || kind == "Spinbox") {
      const std::string top = text({path, "cget", "-to"});
      const std::string shown = std::to_string(static_cast<long>(std::atof(top.c_str())));
      const tk::Value font =
          kind == "Spinbox" ? tk::Value(text({path, "cget", "-font"})) : themed_font(path);
      return Control{path, shown, measure(font, shown) + 20};
    }
    if (kind == "Entry" || kind == "TEntry") return Control{path, "", 40};
    if (kind == "Text") return Control{path, "", 40, text_lines_height(path)};
    if (kind == "Button" || kind == "TButton") {
      const std::string label = text({path, "cget", "-text"});
      const tk::Value font =
          kind == "TButton" ? themed_font(path) : tk::Value(text({path, "cget", "-font"}));
      return Control{path, label, measure(font, label)};
    }
    if (kind == "Checkbutton" || kind == "Radiobutton" || kind == "TCheckbutton" ||
        kind == "TRadiobutton") {
      // Its text beside its indicator: what it asks for.
      return Control{path, text({path, "cget", "-text"}), number({"winfo", "reqwidth", path})};
    }
    if (kind == "Canvas") {
      // A drawn button: one shape and one text.
      const std::vector<std::string> items = interp_.call({path, "find", "all"}).as_strings();
      if (items.size() != 2 || text({path, "type", items[1]}) != "text") return std::nullopt;
      if (text({path, "cget", "-cursor"}) != "hand2" && text({path, "cget", "-cursor"}) != "arrow")
        return std::nullopt;
      const std::string label = text({path, "itemcget", items[1], "-text"});
      if (label.empty()) return std::nullopt;
      const tk::Value font(text({path, "itemcget", items[1], "-font"}));
      return Control{path, label, measure(font, label)};
    }
    return std::nullopt;
  }

  /// The height a text box needs to show min(3, its built lines) whole lines.
  int text_lines_height(const std::string& path) {
    const int lines = std::min(3, number({path, "cget", "-height"}));
    const int line = number({"font", "metrics", text({path, "cget", "-font"}), "-linespace"});
    const int frame =
        number({path, "cget", "-borderwidth"}) + number({path, "cget", "-highlightthickness"});
    return lines * line + 2 * number({path, "cget", "-pady"}) + 2 * frame;
  }

  tk::Interp& interp_;
};

void settle(tk::Interp& interp, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    interp.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

/// Writes a picture of the screen into VELMAR_SCREENSHOT_DIR when that is set.
void picture(tk::Interp& interp, const std::string& name) {
  const char* folder = std::getenv("VELMAR_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  Tk_Window main = Tk_MainWindow(interp.raw());
  write_file_bytes(std::filesystem::path(folder) / (name + ".png"),
                   grab_screen_png(Tk_Display(main), Tk_ScreenNumber(main)));
}

/// A main window on `screen`, once the window manager has given it the screen's width.
bool fill_screen(MainWindowFixture& f, int width, int height) {
  if (!f.show_window()) return false;
  return wait_until([&] {
    f.interp->update();
    return f.app->winfo_width() == width && f.app->winfo_height() <= height;
  });
}

/// Opens the task page of the first playbook of the first category.
void open_task_page(MainWindowFixture& f) {
  VisualWorkspace& space = f.app->workspace();
  space.show_img2img_home();
  f.interp->update();
  f.interp->call({"event", "generate", space.img2img_home_page->cards[0]->path(), "<Button-1>"});
  f.interp->update();
  ASSERT_GE(space.playbook_page->playbook_cards.size(), 2U);
  f.interp->call(
      {"event", "generate", space.playbook_page->playbook_cards[1]->canvas->path(), "<Button-1>"});
  settle(*f.interp, 300);
  ASSERT_EQ(space.shown_page(), Page::kImg2imgTask);
}

/// The walk of the task page and the editor page on `screen`, whose width and height are
/// given (the title writer is walked with the home page, with the program's own pictures).
void walk_pages(SmallScreen& screen, int width, int height) {
  platform::ScopedEnv display("DISPLAY", screen.server.display_name());
  MainWindowFixture f;
  f.provide_all_actions();
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(fill_screen(f, width, height)) << app.geometry();
  const std::string size = std::to_string(width);
  Walk walk(*f.interp);
  VisualWorkspace& space = app.workspace();

  ASSERT_NO_FATAL_FAILURE(open_task_page(f));
  TaskPage& task = *space.task_page;
  picture(*f.interp, "task_" + size);
  walk.check_all("task page", task.task_canvas().path(),
                 f.interp->call({"winfo", "children", task.task_canvas().path()}).as_strings()[0]);
  // The status line above the bar, whole in the page's view (never under its header).
  task.task_status_var.set("生成任务已结束，可在下方查看结果。");
  const std::string line = walk.text({"winfo", "parent", task.task_progress().path()});
  const std::string status =
      f.interp->call({"winfo", "children", walk.text({"winfo", "parent", line})}).as_strings()[0];
  walk.scroll_into_view(task.task_canvas().path(), status);
  EXPECT_TRUE(walk.box_of(status).inside(walk.box_of(task.task_canvas().path())))
      << walk.box_of(status);
  EXPECT_GE(walk.box_of(status).right - walk.box_of(status).left,
            walk.measure(walk.themed_font(status), task.task_status_var.get()));

  // The editor page in each of the four work modes during a run: the settings brought into
  // view by the wheel over their frames, the run bar and the results column whole on the
  // screen beside them.
  space.show_editor();
  EditorPage& editor = app.main_window().panels().editor();
  const int clicks[] = {100, 200, 300, 400};
  for (int mode = 0; mode < 4; ++mode) {
    f.click_mode(clicks[mode]);  // before the run: a run keeps the mode
    space.show_editor();
    RunInFlight run(app);
    app.main_window().panels().run_bar().show_running(true);
    settle(*f.interp, 200);
    const std::string where = "editor mode " + std::to_string(mode + 1);
    picture(*f.interp, "editor_" + std::to_string(mode + 1) + "_" + size);
    walk.check_all(where, editor.canvas().path(),
                   f.interp->call({"winfo", "children", editor.canvas().path()}).as_strings()[0],
                   true);
    walk.check_fixed(where + " run bar", app.main_window().panels().run_bar().run_bar().path());
    walk.check_fixed(where + " results", editor.results().path());
    ResultPreviewArea& results = app.main_window().panels().results();
    if (walk.number({"winfo", "ismapped", results.main_preview_scroll().path()}) == 1) {
      EXPECT_TRUE(walk.box_of(results.main_preview_scroll().path()).inside(walk.screen()))
          << where << " results' scroll bar " << walk.box_of(results.main_preview_scroll().path());
    }
  }
}

/// The value of every combo and spin box below `root`, shown or not, by path.
std::map<std::string, std::string> box_values(Walk& walk, const std::string& root) {
  std::map<std::string, std::string> values;
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    const std::string kind = walk.text({"winfo", "class", path});
    if (kind == "TCombobox" || kind == "TSpinbox" || kind == "Spinbox")
      values[path] = walk.text({path, "get"});
    for (const std::string& child : walk.text_list({"winfo", "children", path}))
      pending.push_back(child);
  }
  return values;
}

/// The editor's settings under a pointer that rests at 20 %, 50 % and 80 % across their
/// column, at its mid-height, in each work mode: 30 notches of the wheel down (X11's button
/// 5, given to the widget under the pointer, as the server does) and 30 up. Every notch moves
/// the settings until their end in that direction, unless a text box under the pointer
/// scrolls its own lines instead; no notch changes the value of a combo or spin box.
void walk_wheel_over_settings(SmallScreen& screen, int width, int height) {
  platform::ScopedEnv display("DISPLAY", screen.server.display_name());
  MainWindowFixture f;
  f.provide_all_actions();
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(fill_screen(f, width, height)) << app.geometry();
  Walk walk(*f.interp);
  VisualWorkspace& space = app.workspace();
  EditorPage& editor = app.main_window().panels().editor();
  const std::string canvas = editor.canvas().path();
  const std::string modes[] = {"图生图", "文生图", "图生视频", "文生视频"};
  const int clicks[] = {100, 200, 300, 400};
  for (int mode = 0; mode < 4; ++mode) {
    f.click_mode(clicks[mode]);
    space.show_editor();
    settle(*f.interp, 200);
    ASSERT_EQ(app.main_window().vars().work_mode_var.get(), modes[mode]);
    std::map<std::string, std::string> values = box_values(walk, canvas);
    ASSERT_FALSE(values.empty()) << modes[mode];
    for (const double across : {0.2, 0.5, 0.8}) {
      editor.scroll_to_top();
      settle(*f.interp, 100);
      int moves = 0;
      const Box column = walk.box_of(canvas);
      const int x = column.left + static_cast<int>(across * (column.right - column.left));
      const int y = (column.top + column.bottom) / 2;
      for (const bool down : {true, false}) {
        for (int notch = 1; notch <= 30; ++notch) {
          SCOPED_TRACE(std::to_string(width) + " " + modes[mode] + " at " +
                       std::to_string(static_cast<int>(across * 100)) + "% " +
                       (down ? "down" : "up") + " notch " + std::to_string(notch));
          const std::string over = walk.text({"winfo", "containing", x, y});
          ASSERT_TRUE(over == canvas || over.starts_with(canvas + ".")) << over;
          const std::vector<std::string> before = walk.text_list({canvas, "yview"});
          const bool at_end = down ? std::stod(before[1]) >= 1.0 : std::stod(before[0]) <= 0.0;
          const bool text = walk.text({"winfo", "class", over}) == "Text";
          const std::string lines_before = text ? walk.text({over, "yview"}) : "";
          const Box shown = walk.box_of(over);
          walk.text({"event", "generate", over, down ? "<Button-5>" : "<Button-4>", "-x",
                     x - shown.left, "-y", y - shown.top, "-rootx", x, "-rooty", y});
          f.interp->update();
          const bool moved = walk.text_list({canvas, "yview"}) != before;
          moves += moved ? 1 : 0;
          if (at_end) {
            EXPECT_FALSE(moved) << "past the end, over " << over;
          } else if (!moved) {
            EXPECT_TRUE(text && walk.text({over, "yview"}) != lines_before)
                << "the settings stood still over " << over << " "
                << walk.text({"winfo", "class", over});
          }
          const std::map<std::string, std::string> now = box_values(walk, canvas);
          EXPECT_EQ(now, values) << "a box stepped, over " << over;
          values = now;
        }
      }
      // Settings taller than their column are scrolled there and back.
      if (walk.number({"winfo", "ismapped", editor.settings_vscroll().path()}) == 1) {
        EXPECT_GE(moves, 2) << modes[mode] << " at " << across;
      }
    }
  }
}

/// The task page's status line during a run and after its end with the longest text it
/// shows: brought into view, it lies below the page header and inside the page's view, as
/// wide as its text, and the pause and stop buttons stay whole in view while the run goes.
void check_status_line(SmallScreen& screen, int width, int height) {
  platform::ScopedEnv display("DISPLAY", screen.server.display_name());
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(fill_screen(f, width, height)) << app.geometry();
  ASSERT_NO_FATAL_FAILURE(open_task_page(f));
  TaskPage& task = *app.workspace().task_page;
  Walk walk(*f.interp);
  const std::string canvas = task.task_canvas().path();
  const std::string header = walk.text({"winfo", "parent", task.task_title().path()});
  const std::string line = walk.text({"winfo", "parent", task.task_progress().path()});
  const std::string status =
      f.interp->call({"winfo", "children", walk.text({"winfo", "parent", line})}).as_strings()[0];
  const auto check = [&](const std::string& when, const std::string& text) {
    SCOPED_TRACE(std::to_string(width) + " " + when);
    ASSERT_TRUE(wait_until([&] {
      f.interp->update();
      return task.task_status_var.get() == text;
    })) << task.task_status_var.get();
    walk.scroll_into_view(canvas, status);
    const Box shown = walk.box_of(status);
    EXPECT_GE(shown.top, walk.box_of(header).bottom) << shown << " header " << walk.box_of(header);
    EXPECT_TRUE(shown.inside(walk.box_of(canvas))) << shown << " view " << walk.box_of(canvas);
    // Its whole text shows: on one line, or wrapped inside the progress column.
    EXPECT_GE(shown.right - shown.left, walk.number({"winfo", "reqwidth", status}));
    EXPECT_GE(shown.bottom - shown.top, walk.number({"winfo", "reqheight", status}));
    const std::string column = walk.text({"winfo", "parent", status});
    EXPECT_TRUE(shown.inside(walk.box_of(column))) << shown << " column " << walk.box_of(column);
  };

  RunInFlight run(app);
  check("during the run", std::string(kRunningStatusText));
  ASSERT_TRUE(wait_until([&] {
    f.interp->update();
    return !task.task_preview_photos().empty();
  }));
  picture(*f.interp, "task_run_" + std::to_string(width));
  for (RoundedButton* button : {&task.task_pause_btn(), &task.task_stop_btn()}) {
    EXPECT_TRUE(button->enabled());
    walk.scroll_into_view(canvas, button->path());
    EXPECT_TRUE(walk.box_of(button->path()).inside(walk.box_of(canvas)))
        << button->path() << " " << walk.box_of(button->path());
  }
  run.end_run(128);
  check("after an end with tasks left", ended_status_with_unfinished(128));
}

/// The part of `canvas` the user sees: less its scroll bar `bar` where that stands over it.
Box visible_part(Walk& walk, const std::string& canvas, const std::string& bar) {
  Box view = walk.box_of(canvas);
  if (walk.number({"winfo", "ismapped", bar}) != 0)
    view.right = std::min(view.right, walk.box_of(bar).left);
  return view;
}

/// The home page and the title writer on `screen`: every control, card and row of the
/// recent-works strip, brought into view by scrolling its page, lies whole on the screen and
/// in the page's visible part, and the title writer's text boxes show their lines.
void walk_home_and_titles(SmallScreen& screen, int width, int height) {
  platform::ScopedEnv display("DISPLAY", screen.server.display_name());
  // With the program's own pictures: the home cards' and the sidebar's slogan.
  MainWindowFixture f(std::nullopt, [](const std::filesystem::path& folder) {
    std::filesystem::copy(VELMAR_UI_ASSETS_DIR, folder / "ui_assets",
                          std::filesystem::copy_options::recursive);
  });
  f.provide_all_actions();
  ProductImageApp& app = *f.app;
  // Enough works for several rows of the strip.
  const std::filesystem::path works = f.dir_ / "out";
  for (int i = 0; i < 30; ++i)
    f.dir_.write("out/work_" + std::to_string(i) + ".png", fake_png_bytes(40, 30));
  app.main_window().vars().output_dir_var.set(works.string());
  ASSERT_TRUE(fill_screen(f, width, height)) << app.geometry();
  const std::string size = std::to_string(width);
  Walk walk(*f.interp);
  VisualWorkspace& space = app.workspace();
  const Box screen_box = walk.box_of(app.path());
  const auto check_whole = [&](const std::string& where, const std::string& canvas,
                               const std::string& bar, const std::string& path) {
    walk.scroll_into_view(canvas, path);
    SCOPED_TRACE(where + ": " + path);
    const Box shown = walk.box_of(path);
    EXPECT_TRUE(walk.number({"winfo", "ismapped", path}) != 0);
    EXPECT_TRUE(shown.inside(visible_part(walk, canvas, bar)))
        << shown << " outside the view " << visible_part(walk, canvas, bar);
    EXPECT_TRUE(shown.inside(screen_box)) << shown << " off the screen " << screen_box;
    // Cut by no frame on the way up to the canvas either (a strip held shorter than its rows).
    for (std::string up = walk.text({"winfo", "parent", path}); up != canvas && !up.empty();
         up = walk.text({"winfo", "parent", up}))
      EXPECT_TRUE(shown.inside(walk.box_of(up)))
          << shown << " outside " << up << " " << walk.box_of(up);
  };

  // The home page, the first screen: "主页" highlighted.
  ASSERT_EQ(space.shown_page(), Page::kHome);
  EXPECT_EQ(space.nav_buttons[0]->normal_bg(), space.nav_buttons[0]->selected_bg());
  // Every work found, and the strip laid out for the width its frame has now (a strip laid
  // out while the window manager was still fitting the window waits for its next render),
  // with the page's scroll region around the content that makes.
  const auto home_laid_out = [&] {
    const std::vector<std::string> region =
        f.interp->call({space.home_canvas().path(), "cget", "-scrollregion"}).as_strings();
    const int content =
        std::max(space.home_canvas().winfo_height(), space.home_content().winfo_reqheight());
    return space.works->winfo_children().size() == 30 && !space.render_job && space.snapshot &&
           space.snapshot->width == space.works->winfo_width() && region.size() == 4 &&
           std::stoi(region[3]) == content;
  };
  ASSERT_TRUE(wait_until([&] {
    app._drain_log_queue();
    f.interp->update();
    return home_laid_out();
  })) << space.works->winfo_children().size()
      << " " << bool(space.render_job) << " " << (space.snapshot ? space.snapshot->width : -1)
      << " " << space.works->winfo_width() << " "
      << f.interp->call({space.home_canvas().path(), "cget", "-scrollregion"}).str() << " "
      << space.home_canvas().winfo_height() << " " << space.home_content().winfo_reqheight();
  settle(*f.interp, 200);
  ASSERT_TRUE(wait_until([&] {
    f.interp->update();
    return home_laid_out();
  }));
  picture(*f.interp, "home_" + size);
  const std::string home = space.home_canvas().path();
  const std::string home_bar = space.home_scroll().path();
  walk.check_all("home page", home, space.home_content().path());
  for (const auto& card : space.cards) check_whole("home card", home, home_bar, card->path());
  for (const std::string& tile : space.works->winfo_children())
    check_whole("recent work", home, home_bar, tile);
  // The sidebar's slogan shows its whole picture.
  tk::Label* slogan = space.sidebar_slogan();
  ASSERT_NE(slogan, nullptr);
  {
    const std::string image = walk.text({slogan->path(), "cget", "-image"});
    const Box shown = walk.box_of(slogan->path());
    EXPECT_GE(shown.bottom - shown.top, walk.number({"image", "height", image})) << shown;
    EXPECT_TRUE(shown.inside(walk.box_of(space.nav().path()))) << shown;
    EXPECT_TRUE(shown.inside(screen_box)) << shown;
  }

  // The title writer.
  space.show_title_writer();
  settle(*f.interp, 200);
  TitleWriterPage* titles = app.title_writer();
  ASSERT_NE(titles, nullptr);
  picture(*f.interp, "titles_" + size);
  // The prompt shows its three lines as the page first comes up, before any scrolling.
  EXPECT_GE(
      titles->prompt().winfo_height(),
      walk.number({"font", "metrics", titles->prompt().cget("-font").str(), "-linespace"}) * 3 +
          2 * walk.number({titles->prompt().path(), "cget", "-pady"}));
  const std::string column = titles->left_canvas().path();
  const std::string column_bar = titles->left_scroll().path();
  walk.check_all("title writer", column, titles->left().path());
  for (tk::Widget* widget :
       {static_cast<tk::Widget*>(&titles->prompt()), static_cast<tk::Widget*>(&titles->progress()),
        static_cast<tk::Widget*>(&titles->status_label()),
        static_cast<tk::Widget*>(&titles->start_btn()),
        static_cast<tk::Widget*>(&titles->stop_btn())})
    check_whole("title writer", column, column_bar, widget->path());
  // The progress bar at its full length beside the status text or under it.
  const Box bar = walk.box_of(titles->progress().path());
  EXPECT_GE(bar.right - bar.left, walk.number({titles->progress().path(), "cget", "-length"}));
  const Box status = walk.box_of(titles->status_label().path());
  EXPECT_GE(status.right - status.left,
            walk.number({"winfo", "reqwidth", titles->status_label().path()}));
}

TEST(ControlReach, TheHomePageAndTheTitleWriterAreWholeAt1920x1080) {
  walk_home_and_titles(screen_1920(), 1920, 1080);
}

TEST(ControlReach, TheHomePageAndTheTitleWriterAreWholeAt1366x768) {
  walk_home_and_titles(screen_1366(), 1366, 768);
}

TEST(ControlReach, TheHomePageAndTheTitleWriterAreWholeAt1100x700) {
  walk_home_and_titles(screen_1100(), 1100, 700);
}

TEST(ControlReach, TheTaskPageStatusLineLiesBelowTheHeaderDuringARunAt1366x768) {
  check_status_line(screen_1366(), 1366, 768);
}

TEST(ControlReach, TheTaskPageStatusLineLiesBelowTheHeaderDuringARunAt1100x700) {
  check_status_line(screen_1100(), 1100, 700);
}

TEST(ControlReach, EveryControlOfTheWorkPagesIsWholeAt1366x768) {
  walk_pages(screen_1366(), 1366, 768);
}

TEST(ControlReach, EveryControlOfTheWorkPagesIsWholeAt1100x700) {
  walk_pages(screen_1100(), 1100, 700);
}

TEST(ControlReach, TheWheelOverTheEditorsSettingsScrollsThemAndStepsNoBoxAt1100x700) {
  walk_wheel_over_settings(screen_1100(), 1100, 700);
}

TEST(ControlReach, TheWheelOverTheEditorsSettingsScrollsThemAndStepsNoBoxAt1366x768) {
  walk_wheel_over_settings(screen_1366(), 1366, 768);
}

/// The image-to-image choices under a pointer resting over the first card, each notch given
/// to the widget under the pointer as the server does: three notches down move the cards
/// down, three up bring them back to the top, a notch past either end moves nothing, and the
/// notches down reach the last category.
void walk_wheel_over_choices(SmallScreen& screen, int width, int height) {
  platform::ScopedEnv display("DISPLAY", screen.server.display_name());
  MainWindowFixture f;
  ASSERT_TRUE(fill_screen(f, width, height)) << f.app->geometry();
  VisualWorkspace& space = f.app->workspace();
  space.show_img2img_home();
  CardPage& choices = *space.img2img_home_page;
  Walk walk(*f.interp);
  const std::string canvas = choices.canvas().path();
  const std::string bar = choices.scroll().path();
  ASSERT_EQ(choices.cards.size(), 16U);
  // Laid out for the canvas's width: more rows than the view holds, the scroll bar shown.
  ASSERT_TRUE(wait_until(
      [&] {
        f.interp->update();
        return walk.number({"winfo", "ismapped", bar}) == 1 &&
               walk.number({"winfo", "ismapped", choices.cards.back()->path()}) == 1;
      },
      WAIT_LIMIT_SECONDS));
  const Box first = walk.box_of(choices.cards.front()->path());
  const int x = (first.left + first.right) / 2;
  const int y = (first.top + first.bottom) / 2;
  const auto view = [&] { return walk.text_list({canvas, "yview"}); };
  const auto top_of = [](const std::vector<std::string>& shown) { return std::stod(shown.at(0)); };
  const auto end_of = [](const std::vector<std::string>& shown) { return std::stod(shown.at(1)); };
  const auto notch = [&](bool down) {
    const std::string over = walk.text({"winfo", "containing", x, y});
    EXPECT_TRUE(over == canvas || over.starts_with(canvas + ".")) << over;
    const Box under = walk.box_of(over);
    walk.text({"event", "generate", over, down ? "<Button-5>" : "<Button-4>", "-x", x - under.left,
               "-y", y - under.top, "-rootx", x, "-rooty", y});
    f.interp->update();
  };
  SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
  ASSERT_EQ(top_of(view()), 0.0);
  notch(false);
  EXPECT_EQ(top_of(view()), 0.0) << "past the top";
  for (int turn = 1; turn <= 3; ++turn) {
    const std::vector<std::string> before = view();
    notch(true);
    // Each notch moves the cards down until the last row is in view.
    if (end_of(before) < 1.0) {
      EXPECT_GT(top_of(view()), top_of(before)) << "notch " << turn;
    } else {
      EXPECT_EQ(view(), before) << "notch " << turn;
    }
  }
  EXPECT_GT(top_of(view()), 0.0);
  for (int turn = 1; turn <= 3; ++turn) notch(false);
  EXPECT_EQ(top_of(view()), 0.0) << "three notches up bring the view back";
  // Down to the end: the last category whole in view, and a notch more moves nothing.
  for (int turn = 0; turn < 40 && end_of(view()) < 1.0; ++turn) notch(true);
  EXPECT_EQ(end_of(view()), 1.0);
  const std::vector<std::string> at_end = view();
  notch(true);
  EXPECT_EQ(view(), at_end) << "past the end";
  const Box last = walk.box_of(choices.cards.back()->path());
  EXPECT_TRUE(last.inside(visible_part(walk, canvas, bar)))
      << last << " outside the view " << visible_part(walk, canvas, bar);
}

TEST(ControlReach, TheWheelOverTheImageToImageChoicesReachesTheLastCategoryAt1100x700) {
  walk_wheel_over_choices(screen_1100(), 1100, 700);
}

TEST(ControlReach, TheWheelOverTheImageToImageChoicesReachesTheLastCategoryAt1366x768) {
  walk_wheel_over_choices(screen_1366(), 1366, 768);
}

/// The title writer's column under a pointer held still over each of its combo boxes in
/// turn, the box brought into view first: twelve notches down and twelve up, as X11's
/// buttons 5 and 4 and as the wheel's delta, each given to the widget under the pointer as
/// the server does. Every notch moves the column until its end that way (unless a text
/// under the pointer moves its own lines), the column reaches both ends, and no notch
/// changes a box, the prompt or the platform, or fires <<ComboboxSelected>>.
void walk_wheel_over_title_boxes(SmallScreen& screen, int width, int height) {
  platform::ScopedEnv display("DISPLAY", screen.server.display_name());
  MainWindowFixture f;
  ASSERT_TRUE(fill_screen(f, width, height)) << f.app->geometry();
  f.app->workspace().show_title_writer();
  TitleWriterPage& page = *f.app->title_writer();
  Walk walk(*f.interp);
  const std::string column = page.left_canvas().path();
  ASSERT_TRUE(wait_until([&] {
    f.interp->update();
    return walk.number({"winfo", "ismapped", page.left_scroll().path()}) == 1;
  })) << "the column is taller than its view";
  f.interp->call({"set", "::title_box_selections", 0});
  const tk::Combobox* boxes[] = {&page.system_prompt_box(), &page.prompt_language_box(),
                                 &page.platform_box(), &page.model_box()};
  for (const tk::Combobox* box : boxes)
    f.interp->call({"bind", box->path(), "<<ComboboxSelected>>", "+incr ::title_box_selections"});
  const auto settings = [&] {
    std::ostringstream shown;
    for (const auto& [path, value] : box_values(walk, column)) shown << path << "=" << value << ";";
    shown << page.platform_var().get() << ";" << walk.text({page.prompt().path(), "cget", "-state"})
          << ";" << page.prompt().get("1.0", "end-1c");
    return shown.str();
  };
  const std::string before = settings();
  const auto view = [&] { return walk.text_list({column, "yview"}); };
  for (const tk::Combobox* box : boxes) {
    for (const bool buttons : {true, false}) {
      // Each walk starts from the page itself: a floating editor an earlier walk opened is closed.
      page._close_prompt_popup();
      f.interp->call({column, "yview", "moveto", 0});
      f.interp->update();
      walk.scroll_into_view(column, box->path());
      const Box shown = walk.box_of(box->path());
      const int x = (shown.left + shown.right) / 2;
      const int y = (shown.top + shown.bottom) / 2;
      ASSERT_EQ(walk.text({"winfo", "containing", x, y}), box->path());
      // The server's pointer stands where the notches are given, so that what the column
      // brings under it (the prompt, which opens its floating editor on entry) is what a
      // user's still pointer meets.
      const int window_x = walk.number({"winfo", "rootx", "."});
      const int window_y = walk.number({"winfo", "rooty", "."});
      f.interp->call({"event", "generate", ".", "<Motion>", "-warp", 1, "-x", x - window_x, "-y",
                      y - window_y});
      f.interp->update();
      for (const bool down : {true, false}) {
        for (int notch = 1; notch <= 12; ++notch) {
          SCOPED_TRACE(std::to_string(width) + " pointer at " + std::to_string(x) + "," +
                       std::to_string(y) + " over " + box->path() +
                       (buttons ? " buttons " : " wheel ") + (down ? "down" : "up") + " notch " +
                       std::to_string(notch));
          const std::string over = walk.text({"winfo", "containing", x, y});
          // The prompt's floating editor, opened as the prompt passed under the pointer, is
          // the column's too.
          const PromptPopup* popup = page.prompt_popup();
          const bool in_editor =
              popup != nullptr && (over == popup->path() || over.starts_with(popup->path() + "."));
          ASSERT_TRUE(over == column || over.starts_with(column + ".") || in_editor) << over;
          const std::vector<std::string> from = view();
          const bool at_end = down ? std::stod(from[1]) >= 1.0 : std::stod(from[0]) <= 0.0;
          const bool text = walk.text({"winfo", "class", over}) == "Text";
          const std::string lines_before = text ? walk.text({over, "yview"}) : "";
          const Box under = walk.box_of(over);
          const std::string sequence =
              buttons ? (down ? "<Button-5>" : "<Button-4>") : "<MouseWheel>";
          std::vector<tk::Value> words{"event",        "generate", over,          sequence, "-x",
                                       x - under.left, "-y",       y - under.top, "-rootx", x,
                                       "-rooty",       y};
          if (!buttons) {
            words.emplace_back("-delta");
            words.emplace_back(down ? -120 : 120);
          }
          f.interp->call(words);
          f.interp->update();
          const bool moved = view() != from;
          if (at_end) {
            EXPECT_FALSE(moved) << "past the end, over " << over;
          } else if (!moved) {
            EXPECT_TRUE(text && walk.text({over, "yview"}) != lines_before)
                << "the column stood still over " << over << " "
                << walk.text({"winfo", "class", over});
          }
          EXPECT_EQ(settings(), before) << "a setting changed, over " << over;
          EXPECT_EQ(walk.text({"set", "::title_box_selections"}), "0") << "over " << over;
        }
        EXPECT_EQ(std::stod(view().at(down ? 1 : 0)), down ? 1.0 : 0.0)
            << box->path() << " " << (down ? "the column's end" : "the column's top");
      }
    }
  }
}

TEST(ControlReach, TheWheelOverTheTitleWritersBoxesScrollsItsColumnAndStepsNoBoxAt1100x700) {
  walk_wheel_over_title_boxes(screen_1100(), 1100, 700);
}

TEST(ControlReach, TheWheelOverTheTitleWritersBoxesScrollsItsColumnAndStepsNoBoxAt1366x768) {
  walk_wheel_over_title_boxes(screen_1366(), 1366, 768);
}

/// The title writer's status with a run's long file name and with its end line: shown whole
/// in the column's view, its text within the action row, the bar at its length.
/// Where the fake title service answers.
constexpr const char* kTitlePath = "/title/v1/chat/completions";

/// A title run started with the title writer scrolled to its end, where the start button is,
/// over a photo with a long name: while the service holds its request, the status and the
/// bar stand whole in the page's visible part without any scrolling, and so does the end.
void check_title_status(SmallScreen& screen, int width, int height) {
  platform::ScopedEnv display("DISPLAY", screen.server.display_name());
  HeldGate held;
  FakeService service;
  service.on("POST", kTitlePath, [&held](const FakeRequest&) {
    held.pass();
    const Json content = Json{{"title", "Summer Tee"}, {"risk", "风险等级：低"}};
    return FakeReply::json(
        Json{{"choices", Json::array({Json{{"message", Json{{"content", content.dump()}}}}})}});
  });
  MainWindowFixture f(std::nullopt, [&service](const std::filesystem::path& folder) {
    write_file_bytes(folder / "title_models.json",
                     Json{{"models", Json::array({Json{{"name", "假模型"},
                                                       {"model", "m"},
                                                       {"base_url", service.url(kTitlePath)}}})}}
                         .dump());
  });
  // Opened before the window is torn down, also when an assertion ends the test early.
  const struct Release {
    HeldGate& gate;
    ~Release() { gate.release(); }
  } release{held};
  ASSERT_TRUE(fill_screen(f, width, height)) << f.app->geometry();
  f.app->set_title_keys("sk-test", "volc-test");
  f.app->workspace().show_title_writer();
  settle(*f.interp, 200);
  TitleWriterPage& page = *f.app->title_writer();
  titles::testing::write_png(f.dir_ / "photos" /
                             "summer-cotton-loose-print-tshirt-unisex-white-main-01.png");
  page.input_var().set(path_text(f.dir_ / "photos"));
  page.output_var().set(path_text(f.dir_ / "titled"));
  page.excel_var().set(false);
  page.rename_var().set(true);
  Walk walk(*f.interp);
  const std::string canvas = page.left_canvas().path();
  const std::string status = page.status_label().path();
  const std::string row = walk.text({"winfo", "parent", status});
  f.interp->call({canvas, "yview", "moveto", 1});
  f.interp->update();
  const Box view = visible_part(walk, canvas, page.left_scroll().path());
  ASSERT_TRUE(walk.box_of(page.start_btn().path()).inside(view));
  page.start_btn().event_generate("<Button-1>");
  const auto shown_whole = [&](const char* when) {
    SCOPED_TRACE(when);
    const Box shown = walk.box_of(status);
    EXPECT_GE(shown.right - shown.left, walk.number({"winfo", "reqwidth", status}));
    EXPECT_GE(shown.bottom - shown.top, walk.number({"winfo", "reqheight", status}));
    EXPECT_TRUE(shown.inside(walk.box_of(row))) << shown << " outside " << walk.box_of(row);
    EXPECT_TRUE(shown.inside(view)) << shown << " outside the view " << view;
    const Box bar = walk.box_of(page.progress().path());
    EXPECT_GE(bar.right - bar.left, walk.number({page.progress().path(), "cget", "-length"}));
    EXPECT_TRUE(bar.inside(view)) << "the bar " << bar << " outside the view " << view;
  };
  ASSERT_TRUE(wait_until(
      [&] {
        f.interp->update();
        return held.arrived() == 1 && page.status_var().get().starts_with("正在分析 1/1：summer");
      },
      WAIT_LIMIT_SECONDS))
      << page.status_var().get();
  f.interp->update();
  f.interp->update();
  shown_whole("during the run");
  held.release();
  ASSERT_TRUE(wait_until(
      [&] {
        f.interp->update();
        return !page.worker_alive() && page.status_var().get().starts_with("任务结束：");
      },
      WAIT_LIMIT_SECONDS))
      << page.status_var().get();
  f.interp->update();
  shown_whole("at the end");
}

TEST(ControlReach, TheTitleWriterStatusShowsALongFileNameAndTheEndWholeAt1366x768) {
  check_title_status(screen_1366(), 1366, 768);
}

TEST(ControlReach, TheTitleWriterStatusShowsALongFileNameAndTheEndWholeAt1100x700) {
  check_title_status(screen_1100(), 1100, 700);
}

TEST(ControlReach, TheEditorsPromptSourceLineShowsItsCountWithinItsColumnAt1100x700) {
  platform::ScopedEnv display("DISPLAY", screen_1100().server.display_name());
  MainWindowFixture f;
  f.provide_all_actions();
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(fill_screen(f, 1100, 700)) << app.geometry();
  f.click_mode(100);
  app.workspace().show_editor();
  settle(*f.interp, 200);
  ASSERT_EQ(app.main_window().vars().work_mode_var.get(), "图生图");
  const std::string summary = app.main_window().vars().prompt_summary_var.get();
  ASSERT_TRUE(summary.ends_with(" / 共 6 条")) << summary;
  PromptSourcePanel& panel = app.main_window().panels().prompt_source();
  const std::string label = panel.prompt_summary_label().path();
  Walk walk(*f.interp);
  walk.scroll_into_view(app.main_window().panels().editor().canvas().path(), label);
  // What the user sees of the column: the group, inside the editor's view and the screen.
  Box column = walk.box_of(panel.prompt_log_frame().path());
  const Box view = walk.box_of(app.main_window().panels().editor().canvas().path());
  const Box screen = walk.box_of(app.path());
  column = {std::max({column.left, view.left, screen.left}),
            std::max({column.top, view.top, screen.top}),
            std::min({column.right, view.right, screen.right}),
            std::min({column.bottom, view.bottom, screen.bottom})};
  const Box shown = walk.box_of(label);
  EXPECT_TRUE(shown.inside(column))
      << shown << " outside the column " << column << " group "
      << walk.box_of(panel.prompt_log_frame().path()) << " view " << view << " window " << screen;
  EXPECT_GE(shown.bottom - shown.top, walk.number({"winfo", "reqheight", label}));
  // Every line of the text fits the label: the count among them, on one line.
  std::string text = walk.text({label, "cget", "-text"});
  const std::string variable = walk.text({label, "cget", "-textvariable"});
  if (!variable.empty()) text = walk.text({"set", variable});
  const std::vector<std::string> lines = walk.text_list({"split", text, "\n"});
  std::string joined;
  bool count_whole = false;
  for (const std::string& line : lines) {
    EXPECT_LE(walk.measure(walk.themed_font(label), line), shown.right - shown.left)
        << "cut: " << line;
    count_whole = count_whole || line.ends_with("共 6 条") || line == "6 条";
    joined += line;
  }
  EXPECT_TRUE(count_whole) << text;
  std::string expected = summary;
  std::erase(expected, ' ');
  std::erase(joined, ' ');
  EXPECT_EQ(joined, expected) << "nothing lost at the breaks";
}

TEST(ControlReach, TheTitleWriterStartRowIsInViewWithoutScrollingAt1920x1080) {
  platform::ScopedEnv display("DISPLAY", screen_1920().server.display_name());
  MainWindowFixture f;
  ASSERT_TRUE(fill_screen(f, 1920, 1080)) << f.app->geometry();
  f.app->workspace().show_title_writer();
  settle(*f.interp, 200);
  TitleWriterPage& page = *f.app->title_writer();
  Walk walk(*f.interp);
  EXPECT_EQ(page.left_canvas().call({"yview"}).as_strings().at(0), "0.0");
  const Box view = walk.box_of(page.left_canvas().path());
  for (tk::Widget* widget :
       {static_cast<tk::Widget*>(&page.start_btn()), static_cast<tk::Widget*>(&page.stop_btn()),
        static_cast<tk::Widget*>(&page.product_name_entry())}) {
    const Box shown = walk.box_of(widget->path());
    EXPECT_TRUE(shown.inside(view)) << widget->path() << " " << shown << " outside " << view;
  }
}

}  // namespace
}  // namespace velmar
