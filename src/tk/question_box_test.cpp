// The yes/no question box of `TkDialogs::ask_yes_no`, opened for real on a display where
// openbox manages the windows: its title, text and buttons, its modality, and how each way of
// answering or closing it answers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11_window.h"
#include "testing/xvfb_fixture.h"
#include "tk/dialog_texts.h"
#include "tk/dialogs.h"
#include "tk/test_interp.h"
#include "tk/widget.h"
// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <tk.h>

namespace velmar::tk {
namespace {

/// An interpreter on a display of its own where openbox manages the windows, so that the
/// box's close arrives from a window manager as a click on its title bar's × sends it. Made
/// once and kept to the end of the process: Tk keeps its connection to a display open after
/// its interpreter ends.
struct ManagedDisplay {
  ManagedDisplay() : interp(testing::new_interp_on_display(server.display_name())) {
    use_chinese_dialogs(*interp);
  }
  XvfbServer server{"1366x768x24"};
  OpenboxWm wm{server.display_name()};
  /// Never deleted; the server and the window manager end with the process.
  Interp* interp;
};

ManagedDisplay& managed_display() {
  static ManagedDisplay managed;
  return managed;
}

/// What the open box showed, read before it was answered.
struct SeenBox {
  std::string title;
  std::string transient_for;
  std::vector<std::string> texts;    ///< its labels' texts
  std::vector<std::string> buttons;  ///< its buttons' texts, in order
  std::string focused_text;          ///< the text of the button holding the focus
};

/// Every widget below `widget`, depth first.
std::vector<std::string> descendants(Interp& interp, const std::string& widget) {
  std::vector<std::string> found;
  for (const std::string& child : interp.call({"winfo", "children", widget}).as_strings()) {
    found.push_back(child);
    for (const std::string& below : descendants(interp, child)) found.push_back(below);
  }
  return found;
}

/// The first button below `box` showing `label`.
std::string button_of(Interp& interp, const std::string& box, const std::string& label) {
  for (const std::string& widget : descendants(interp, box))
    if (interp.call({"winfo", "class", widget}).str() == "TButton" &&
        interp.call({widget, "cget", "-text"}).str() == label)
      return widget;
  return "";
}

/// The widget of `box` that has the keyboard focus (or last had it).
std::string focus_of(Interp& interp, const std::string& box) {
  return interp.call({"focus", "-lastfor", box}).str();
}

/// An answer as a word, for readable failures.
std::string answer_name(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::yes:
      return "yes";
    case MessageAnswer::no:
      return "no";
    case MessageAnswer::dismissed:
      return "dismissed";
    default:
      return "another answer";
  }
}

class QuestionBoxTest : public ::testing::Test {
 public:
  QuestionBoxTest() : interp(*managed_display().interp), owner(interp.root()) {
    owner.title("主窗口");
    owner.geometry("700x500+40+40");
    interp.update();
  }

  /// Asks through the real dialogs; once the box holds the grab and one of its buttons the
  /// keyboard focus (it waits for the user), reads it into `seen` and runs `act` on it.
  MessageAnswer ask(const std::function<void(const std::string& box)>& act) {
    std::string poll;
    poll = interp.create_command([&](const std::vector<std::string>&) {
      const std::string box = interp.call({"grab", "current"}).str();
      const std::string focused = interp.call({"focus"}).str();
      if (box.empty() || interp.call({"winfo", "class", box}).str() != "Dialog" ||
          !focused.starts_with(box + ".") ||
          interp.call({"winfo", "class", focused}).str() != "TButton") {
        interp.call({"after", "5", poll});
        return Value();
      }
      try {
        read(box);
        act(box);
      } catch (const std::exception& error) {
        // The box must not stay open: the call would never return.
        ADD_FAILURE() << error.what();
        interp.call({"destroy", box});
      }
      return Value();
    });
    interp.call({"after", "5", poll});
    TkDialogs dialogs;
    const MessageAnswer answer = dialogs.ask_yes_no(&owner, TITLE, TEXT);
    interp.delete_command(poll);
    return answer;
  }

  /// Reads what the open `box` shows into `seen`.
  void read(const std::string& box) {
    seen.title = interp.call({"wm", "title", box}).str();
    seen.transient_for = interp.call({"wm", "transient", box}).str();
    for (const std::string& widget : descendants(interp, box)) {
      const std::string kind = interp.call({"winfo", "class", widget}).str();
      if (kind == "TLabel" || kind == "Label")
        seen.texts.push_back(interp.call({widget, "cget", "-text"}).str());
      if (kind == "TButton" || kind == "Button")
        seen.buttons.push_back(interp.call({widget, "cget", "-text"}).str());
    }
    const std::string focused = focus_of(interp, box);
    if (interp.call({"winfo", "class", focused}).str() == "TButton")
      seen.focused_text = interp.call({focused, "cget", "-text"}).str();
  }

  /// Asks the window manager to close `box`, as the × of its title bar does.
  void close_through_the_window_manager(const std::string& box) {
    Display* display = Tk_Display(Tk_MainWindow(interp.raw()));
    const auto inner = static_cast<platform::NativeWindow>(
        std::stoull(interp.call({"winfo", "id", box}).str(), nullptr, 0));
    const platform::NativeWindow wrapper = platform::parent_window(display, inner);
    ASSERT_NE(wrapper, 0u);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(wrapper);
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from the user, through a pager or the title bar
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
  }

  /// A click of button 1 on `button`.
  void click(const std::string& button) {
    interp.call({"event", "generate", button, "<Enter>", "-x", 4, "-y", 4});
    interp.call({"event", "generate", button, "<ButtonPress-1>", "-x", 4, "-y", 4});
    interp.call({"event", "generate", button, "<ButtonRelease-1>", "-x", 4, "-y", 4});
  }

  void key(const std::string& widget, const std::string& keysym) {
    interp.call({"event", "generate", widget, "<KeyPress-" + keysym + ">"});
  }

  static constexpr const char* TITLE = "继续未完成任务？";
  static constexpr const char* TEXT = "是否继续最近一次未完成任务？\n\n点‘是’：继续未完成部分。";

  Interp& interp;
  testing::CallbackErrors errors{interp};
  Toplevel owner;
  SeenBox seen;
};

TEST_F(QuestionBoxTest, EachWayOfAnsweringGivesItsAnswerAndOnlyTheButtonsChoose) {
  struct Case {
    const char* name;
    std::function<void(QuestionBoxTest&, const std::string& box)> act;
    MessageAnswer answer;
  };
  const Case cases[] = {
      {"Escape",
       [](QuestionBoxTest& t, const std::string& box) { t.key(focus_of(t.interp, box), "Escape"); },
       MessageAnswer::dismissed},
      {"the window manager's close",
       [](QuestionBoxTest& t, const std::string& box) { t.close_through_the_window_manager(box); },
       MessageAnswer::dismissed},
      {"a click on 否",
       [](QuestionBoxTest& t, const std::string& box) { t.click(button_of(t.interp, box, "否")); },
       MessageAnswer::no},
      {"a click on 是",
       [](QuestionBoxTest& t, const std::string& box) { t.click(button_of(t.interp, box, "是")); },
       MessageAnswer::yes},
      {"Return on the focused button",
       [](QuestionBoxTest& t, const std::string& box) { t.key(focus_of(t.interp, box), "Return"); },
       MessageAnswer::yes},
      {"Tab to 否, then space",
       [](QuestionBoxTest& t, const std::string& box) {
         t.key(focus_of(t.interp, box), "Tab");
         t.key(focus_of(t.interp, box), "space");
       },
       MessageAnswer::no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = SeenBox{};
    const MessageAnswer answer = ask([&](const std::string& box) { c.act(*this, box); });
    EXPECT_EQ(answer_name(answer), answer_name(c.answer));
    EXPECT_EQ(seen.title, TITLE);
    EXPECT_EQ(seen.transient_for, owner.path());
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), std::string(TEXT)), seen.texts.end());
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{"是", "否"}));
    EXPECT_EQ(seen.focused_text, "是");
    // The box is gone and holds the grab no longer.
    EXPECT_EQ(interp.call({"grab", "current"}).str(), "");
    for (const std::string& child : interp.call({"winfo", "children", owner.path()}).as_strings())
      EXPECT_NE(interp.call({"winfo", "class", child}).str(), "Dialog");
  }
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

TEST_F(QuestionBoxTest, ABoxWhoseOwnerIsDestroyedAnswersDismissed) {
  const MessageAnswer answer = ask([&](const std::string&) {
    interp.call({"destroy", owner.path()});
  });
  EXPECT_EQ(answer_name(answer), "dismissed");
  EXPECT_EQ(interp.call({"grab", "current"}).str(), "");
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

}  // namespace
}  // namespace velmar::tk
