/*
 * Turns wheel input into calls of one handler, whether Tk reports it as MouseWheel events or as
 * presses of buttons 4 and 5, and adds a binding tag to a whole tree of widgets. A wheel binding
 * made on such a tag reaches a widget once the tag is in its bindtags.
 */
#include "tk/mouse_wheel.h"

#include <algorithm>
#include <memory>

namespace velmar::tk::detail {

void bind_wheel(Widget& owner, const std::string& tag, EventHandler handler, BindMode mode) {
  // The three bindings share one handler object, so state kept in the callable is common to them.
  auto shared = std::make_shared<EventHandler>(std::move(handler));
  owner.bind_handler(
      tag, "<MouseWheel>", [shared](const Event& e) { return (*shared)(e); }, mode);
  owner.bind_handler(
      tag, "<Button-4>",
      [shared](const Event& e) {
        Event up = e;
        up.delta = kWheelStep;
        return (*shared)(up);
      },
      mode);
  owner.bind_handler(
      tag, "<Button-5>",
      [shared](const Event& e) {
        Event down = e;
        down.delta = -kWheelStep;
        return (*shared)(down);
      },
      mode);
}

}  // namespace velmar::tk::detail

namespace velmar::tk {

void put_tag_ahead_of_class(Interp& interp, const std::string& root, const std::string& tag) {
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    // An opened list of a box, or a menu, is a window of its own with its own wheel.
    if (path != root && interp.call({"winfo", "toplevel", path}).str() == path) continue;
    std::vector<std::string> tags = interp.call({"bindtags", path}).as_strings();
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) {
      auto own = std::find(tags.begin(), tags.end(), path);
      // {.f.b TCombobox . all} becomes {.f.b PageWheel TCombobox . all}. Where the widget's own
      // path is not in the list, the tag goes first.
      tags.insert(own == tags.end() ? tags.begin() : own + 1, tag);
      interp.call({"bindtags", path, Value::List(tags.begin(), tags.end())});
    }
    // Children are read after the toplevel check, so a skipped window keeps its whole subtree out
    // of the walk. Pushing them in reverse makes the first child the next one popped.
    const std::vector<std::string> children = interp.call({"winfo", "children", path}).as_strings();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

bool carries_tag(Interp& interp, const std::string& path, const std::string& tag) {
  const std::vector<std::string> tags = interp.call({"bindtags", path}).as_strings();
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace velmar::tk
