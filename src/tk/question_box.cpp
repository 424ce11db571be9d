#include "tk/question_box.h"

#include <memory>

#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar::tk {

namespace {

constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";
constexpr const char* kDismissed = "dismissed";

bool is_button(Interp& interp, const std::string& widget) {
  const std::string kind = interp.call({"winfo", "class", widget}).str();
  return kind == "TButton" || kind == "Button";
}

}  // namespace

MessageAnswer ask_in_question_box(Interp& interp, const std::string& owner_path,
                                  const std::string& title, const std::string& text) {
  const std::string owner_top = interp.call({"winfo", "toplevel", owner_path}).str();
  const std::unique_ptr<Widget> owner = Widget::reference(interp, owner_top);
  const std::string background = interp.call({"ttk::style", "lookup", ".", "-background"}).str();
  StringVar answer(interp);
  const auto answer_with = [&answer](const char* word) { answer.set(word); };

  Toplevel box(*owner, {{"-class", "Dialog"}, {"-background", background}});
  box.title(title);
  box.wm("iconname", {"Dialog"});
  box.protocol("WM_DELETE_WINDOW", [&] { answer_with(kDismissed); });
  // As the toolkit's boxes: transient only to a shown owner, which some window managers
  // would otherwise keep the box hidden with.
  if (interp.call({"winfo", "viewable", owner_top}).as_bool()) box.transient(*owner);
  if (interp.call({"tk", "windowingsystem"}).str() == "x11") box.attributes({{"-type", "dialog"}});

  TtkFrame buttons(box);
  interp.call({"grid", "anchor", buttons.path(), "center"});
  buttons.pack({{"-side", "bottom"}, {"-fill", "both"}});
  TtkFrame upper(box);
  upper.pack({{"-side", "top"}, {"-fill", "both"}, {"-expand", true}});
  TtkLabel icon(upper, {{"-image", "::tk::icons::question"}});
  TtkLabel message(upper, {{"-text", text},
                           {"-anchor", "nw"},
                           {"-justify", "left"},
                           {"-wraplength", "3i"},
                           {"-font", "TkCaptionFont"}});
  icon.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nw"}, {"-padx", "2m"}, {"-pady", "2m"}});
  message.grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "news"}, {"-padx", "2m"}, {"-pady", "2m"}});
  upper.grid_columnconfigure(1, {{"-weight", 1}});
  upper.grid_rowconfigure(0, {{"-weight", 1}});
  TtkButton yes(buttons, {{"-text", "是"}, {"-default", "active"}, {"-command", box.command([&] {
                                                                      answer_with(kYes);
                                                                    })}});
  TtkButton no(buttons, {{"-text", "否"}, {"-default", "normal"}, {"-command", box.command([&] {
                                                                     answer_with(kNo);
                                                                   })}});
  int column = 0;
  for (TtkButton* button : {&yes, &no}) {
    button->grid(
        {{"-row", 0}, {"-column", column}, {"-padx", "3m"}, {"-pady", "2m"}, {"-sticky", "ew"}});
    buttons.grid_columnconfigure(column++, {{"-uniform", "buttons"}});
  }

  // The focused button is the one Return presses, and it shows so. Focus the window manager
  // gives the box itself goes on to "是", so that a key always reaches a button; once the
  // toolkit has finished moving the focus there, which a move made inside its event would undo.
  box.bind("<FocusIn>", [&](const Event& event) {
    if (event.widget == box.path()) {
      box.after_idle([&] {
        if (interp.call({"focus"}).str() == box.path()) yes.focus_set();
      });
    } else if (is_button(interp, event.widget)) {
      interp.call({event.widget, "configure", "-default", "active"});
    }
  });
  box.bind("<FocusOut>", [&interp](const Event& event) {
    if (is_button(interp, event.widget))
      interp.call({event.widget, "configure", "-default", "normal"});
  });
  box.bind("<Return>", [&interp](const Event& event) {
    if (is_button(interp, event.widget)) interp.call({event.widget, "invoke"});
  });
  box.bind("<Escape>", [&] { answer_with(kDismissed); });
  // Destroyed with its owner before an answer: the wait ends, nothing was chosen.
  message.bind("<Destroy>", [&] {
    if (answer.get().empty()) answer_with(kDismissed);
  });

  interp.call({"::tk::PlaceWindow", box.path(), "widget", owner_top});
  interp.call({"::tk::SetFocusGrab", box.path(), yes.path()});
  interp.call({"vwait", answer.name()});
  const std::string word = answer.get();
  if (box.alive()) {
    // Gives the focus and any earlier grab back, then destroys the box.
    interp.call({"::tk::RestoreFocusGrab", box.path(), yes.path()});
  } else {
    interp.call({"array", "unset", "::tk::FocusGrab", box.path() + "," + yes.path()});
  }
  if (word == kYes) return MessageAnswer::yes;
  if (word == kNo) return MessageAnswer::no;
  return MessageAnswer::dismissed;
}

}  // namespace velmar::tk
