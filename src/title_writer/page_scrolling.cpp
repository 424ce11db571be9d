// The scrolling of the title writer page: the left column's width and scroll region, its
// wheel steps, and the application-wide wheel router.
#include <algorithm>
#include <cstdlib>

#include "title_writer/title_writer_page.h"
#include "titles/page_rules.h"

namespace velmar {

namespace {

/// The first and last fraction of a widget's vertical view.
std::pair<double, double> vertical_view(tk::Interp& interp, const std::string& widget) {
  const std::vector<std::string> view = interp.call({widget, "yview"}).as_strings();
  if (view.size() < 2) return {0.0, 1.0};
  return {std::strtod(view[0].c_str(), nullptr), std::strtod(view[1].c_str(), nullptr)};
}

}  // namespace

void TitleWriterPage::_resize_left_canvas(const tk::Event& event) {
  _fit_left_width(event.width);
  after_idle([this] { _update_left_scroll(); });
}

void TitleWriterPage::_fit_left_width(int canvas_width) {
  // The scroll bar stands over the canvas's right edge while it shows: the column keeps
  // clear of it, so that nothing at the column's right lies under it.
  const bool bar_shown = interp().call({"winfo", "manager", left_scroll_.path()}).str() == "grid";
  const int bar = bar_shown ? left_scroll_.winfo_reqwidth() : 0;
  left_canvas_.itemconfigure(left_window_, {{"-width", std::max(1, canvas_width - bar)}});
}

void TitleWriterPage::_fit_prompt_panel() {
  const int view = left_canvas_.winfo_height();
  if (view <= 1) return;
  const int others = left_.winfo_reqheight() - prompt_panel_.winfo_reqheight();
  // The panel's header rows and margins around the text, and the text at three lines (its
  // request is eight lines and its padding).
  const int line = static_cast<int>(
      interp().call({"font", "metrics", prompt_.cget("-font").str(), "-linespace"}).as_int());
  const int text_request = prompt_.winfo_reqheight();
  const int around_text =
      prompt_panel_.inner().winfo_reqheight() - text_request + 2 * prompt_panel_.inset_y();
  const int height = prompt_panel_height(view, others, around_text + text_request - 5 * line);
  if (height != prompt_panel_.winfo_reqheight()) prompt_panel_.configure({{"-height", height}});
}

std::pair<int, int> TitleWriterPage::action_row_span() {
  // The column's window item stands at the canvas's origin: its coordinates are the canvas's.
  const int top = action_.winfo_y();
  return {top, top + action_.winfo_height()};
}

bool TitleWriterPage::action_row_was_in_view() {
  if (!action_span_) return false;
  const int height = left_canvas_.winfo_height();
  if (height <= 1) return false;
  const double top =
      std::strtod(interp().call({left_canvas_.path(), "canvasy", 0}).str().c_str(), nullptr);
  return action_span_->first >= top - 1 && action_span_->second <= top + height + 1;
}

void TitleWriterPage::_update_left_scroll() {
  _fit_prompt_panel();
  const std::vector<int> box = left_canvas_.bbox("all");
  if (box.size() < 4) return;
  // An action row whole in view stays so when the column grows (a run's status taking more
  // lines), so that the status and the bar can be read; a row the user scrolled out of view
  // is left there.
  const bool follow = action_row_was_in_view();
  left_canvas_.configure(
      {{"-scrollregion", tk::Value::list({0, 0, std::max(1, box[2]), std::max(1, box[3])})}});
  if (vertical_view(interp(), left_canvas_.path()).first < 0) {
    left_canvas_.call({"yview", "moveto", 0});
  } else if (follow) {
    keep_action_row_bottom_in_view();
  }
  // Before the column's first layout (a region of one pixel) the row stands nowhere yet.
  if (box[3] > 1 && left_canvas_.winfo_height() > 1) {
    action_span_ = action_row_span();
  } else {
    action_span_.reset();
  }
}

void TitleWriterPage::keep_action_row_bottom_in_view() {
  const int height = left_canvas_.winfo_height();
  const double top =
      std::strtod(interp().call({left_canvas_.path(), "canvasy", 0}).str().c_str(), nullptr);
  const int hidden = action_row_span().second - static_cast<int>(top) - height;
  if (hidden <= 0) return;
  // In whole scroll steps, the fewest that bring the row's bottom in.
  const int step = std::max(1, static_cast<int>(left_canvas_.cget("-yscrollincrement").as_int()));
  left_canvas_.call({"yview", "scroll", (hidden + step - 1) / step, "units"});
}

tk::EventResult TitleWriterPage::_scroll_left(const tk::Event& event) {
  const int units = wheel_units(event.button, event.delta);
  left_canvas_.call({"yview", "scroll", units, "units"});
  if (units < 0 && vertical_view(interp(), left_canvas_.path()).first <= 0.002) {
    left_canvas_.call({"yview", "moveto", 0});
  }
  return tk::EventResult::stop;
}

bool TitleWriterPage::inside_page(const std::string& widget) {
  if (!_inside(widget, path())) return false;
  if (!interp().call({"winfo", "exists", widget}).as_bool()) return false;
  // A window the program did not make itself (the drop-down list of a combo box) lies in
  // a toplevel of its own and counts as outside.
  const std::string top = interp().call({"winfo", "toplevel", widget}).str();
  const PromptPopup* popup = prompt_popup();
  return top == winfo_toplevel() || (popup != nullptr && top == popup->path());
}

tk::EventResult TitleWriterPage::_route_page_mousewheel(const tk::Event& event) {
  if (!winfo_ismapped()) return tk::EventResult::proceed;
  if (!inside_page(event.widget)) return tk::EventResult::proceed;
  const std::string kind = interp().call({"winfo", "class", event.widget}).str();
  if (kind == "Text") {
    const auto [first, last] = vertical_view(interp(), event.widget);
    if (text_keeps_wheel(first, last, event.button, event.delta)) return tk::EventResult::proceed;
    return _scroll_left(event);
  }
  return _scroll_left(event);
}

tk::EventResult TitleWriterPage::_scroll_prompt_or_page(const tk::Event& event) {
  const auto [first, last] = vertical_view(interp(), prompt_.path());
  if (text_keeps_wheel(first, last, event.button, event.delta)) return tk::EventResult::proceed;
  return _scroll_left(event);
}

}  // namespace velmar
