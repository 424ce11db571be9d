// The task page's hover popup of a prompt row.

#include <algorithm>
#include <cmath>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/shell_open.h"
#include "tk/dialogs.h"
#include "visual_workspace/task_page.h"
#include "visual_workspace/task_page_parts.h"
#include "workspace_logic/prompt_store.h"

namespace velmar {
namespace fs = std::filesystem;
using namespace task_page_parts;

// ---------------------------------------------------------------------------------------
// The hover popup

namespace {

/// Whether the widget at `widget` is `ancestor` or lies below it.
bool path_inside(const std::string& widget, const std::string& ancestor) {
  // The dot after the prefix keeps siblings apart: ".top.text" is inside ".top", but ".top2" is
  // not. An empty path is inside nothing.
  if (widget.empty() || ancestor.empty()) return false;
  return widget == ancestor ||
         (widget.size() > ancestor.size() && widget.compare(0, ancestor.size(), ancestor) == 0 &&
          widget[ancestor.size()] == '.');
}

// Used for measuring only: char_width() and the line height both ask Tk about this font, while the
// editor is drawn with font(11). The size has to change in both places, or the computed line count
// no longer fits the text. The braces keep the family name with its spaces one list element.
const char* const kPopupFont = "{Microsoft YaHei UI} 11";

}  // namespace

void TaskPage::_schedule_prompt_popup(int index) {
  if (prompt_popup_ && prompt_popup_index_ == index) return;
  // One timer at a time: sweeping over rows 0, 1 and 2 within 320 ms opens only the popup of row
  // 2.
  if (prompt_popup_after) after_cancel(*prompt_popup_after);
  prompt_popup_after = after(320, [this, index] { _show_prompt_popup(index); });
}

// Leaving a row only calls off a popup that is still waiting. One already on screen stays, so the
// pointer can travel into it; a click elsewhere, the loss of focus or the next popup closes it.
void TaskPage::_schedule_hide_prompt_popup() {
  if (prompt_popup_) return;
  if (prompt_popup_after) after_cancel(*prompt_popup_after);
  prompt_popup_after.reset();
}

// Works in any state, also with nothing open. The bare editor pointer is cleared before its owner
// in popup_widgets_ goes, and the inner widgets go before the toplevel that contains them.
void TaskPage::_hide_prompt_popup() {
  if (prompt_popup_after) after_cancel(*prompt_popup_after);
  prompt_popup_after.reset();
  popup_editor_ = nullptr;
  popup_widgets_.clear();
  prompt_popup_.reset();
  prompt_popup_index_.reset();
  prompt_popup_source_.clear();
}

void TaskPage::_sync_prompt_popup_from_row(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= task_prompt_texts_.size()) return;
  tk::Text& row = *task_prompt_texts_[static_cast<std::size_t>(index)];
  // Done before the popup checks, so it happens with no popup too. Tk raises <<Modified>> when
  // this flag changes, so a flag left set would hide the row's next edit.
  row.call({"edit", "modified", 0});
  if (!prompt_popup_ || popup_editor_ == nullptr || prompt_popup_index_ != index) return;
  // Tk keeps a newline of its own at the end of every text widget; "end-1c" leaves it out,
  // otherwise each copy between row and popup would add a line.
  const std::string text = row.get("1.0", "end-1c");
  // An edit made in the popup comes back equal and leaves its insertion point alone.
  if (popup_editor_->get("1.0", "end-1c") == text) return;
  // A disabled text widget ignores insertions and deletions, so a read-only popup is opened for
  // the change and then put back as it was.
  const std::string state = popup_editor_->cget("-state").str();
  popup_editor_->configure({{"-state", "normal"}});
  popup_editor_->erase("1.0", "end");
  popup_editor_->insert("1.0", text);
  popup_editor_->configure({{"-state", state}});
}

// Measures a character once and keeps the width, since each measurement is a call into Tcl and
// sizing asks for the text's characters one by one. The key is the character alone, so the cache
// holds for kPopupFont only.
int TaskPage::char_width(char32_t c) {
  auto [found, added] = font_widths_.try_emplace(c, 0);
  if (added)
    found->second =
        static_cast<int>(interp().call({"font", "measure", kPopupFont, utf8_encode(c)}).as_int());
  return found->second;
}

void TaskPage::_show_prompt_popup(int index) {
  // The timer has fired, so its id is forgotten before _hide_prompt_popup() could try to cancel
  // it. The rows may also have changed during the wait, hence the checks on index and widget.
  prompt_popup_after.reset();
  if (index < 0 || static_cast<std::size_t>(index) >= task_prompt_texts_.size()) return;
  tk::Text& source = *task_prompt_texts_[static_cast<std::size_t>(index)];
  if (!source.winfo_exists()) return;
  _hide_prompt_popup();
  // Only style 0 lets the prompts be edited; under any other the popup is a read-only view.
  const bool editable = task_style_var.get() == 0;
  const bool is_light = light();
  const std::string frame_bg = is_light ? "#ffffff" : "#292929";
  auto popup = std::make_unique<tk::Toplevel>(host_.root, tk::Options{{"-background", "#1473e6"}});
  popup->overrideredirect(true);
  popup->transient(host_.root);
  // The popup is a window of its own: focus that leaves its editor for another program never
  // reaches the main window's binding, so the popup checks the focus itself too.
  popup->bind("<FocusOut>", [this] { _dismiss_prompt_popup_on_deactivate(); });
  auto frame = std::make_unique<tk::Frame>(
      *popup, tk::Options{{"-background", frame_bg}, {"-padx", 12}, {"-pady", 10}});
  // The one pixel left free on each side lets the toplevel's blue background show as a border.
  frame->pack({{"-fill", "both"}, {"-expand", true}, {"-padx", 1}, {"-pady", 1}});
  auto header = std::make_unique<tk::Label>(
      *frame, tk::Options{{"-text", "提示词 " + two_digits(static_cast<std::size_t>(index) + 1) +
                                        (editable ? "（可直接修改）" : "（当前风格只读）")},
                          {"-background", frame_bg},
                          {"-foreground", is_light ? "#20252b" : "#f4f6f8"},
                          {"-font", font(10, true)}});
  header->pack({{"-anchor", "w"}, {"-pady", pad(0, 7)}});
  auto editor_frame = std::make_unique<tk::Frame>(*frame, tk::Options{{"-background", frame_bg}});
  editor_frame->pack({{"-fill", "both"}, {"-expand", true}});
  const std::string editor_text = is_light ? "#20252b" : "#ffffff";
  auto editor = std::make_unique<tk::Text>(
      *editor_frame, tk::Options{{"-wrap", "word"},
                                 {"-undo", true},
                                 {"-height", 8},
                                 {"-relief", "flat"},
                                 {"-borderwidth", 0},
                                 {"-background", is_light ? "#f4f5f6" : "#202020"},
                                 {"-foreground", editor_text},
                                 {"-insertbackground", editor_text},
                                 {"-padx", 10},
                                 {"-pady", 8},
                                 {"-font", font(11)}});
  editor->pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", true}});
  auto scroll = std::make_unique<tk::TtkScrollbar>(
      *editor_frame, tk::Options{{"-orient", "vertical"}, {"-command", editor->path() + " yview"}});
  scroll->pack({{"-side", "right"}, {"-fill", "y"}});
  editor->configure({{"-yscrollcommand", scroll->path() + " set"}});
  const std::string content = source.get("1.0", "end-1c");
  editor->insert("1.0", content);
  if (editable) {
    // The binding holds bare pointers to the row and to the editor, so the popup must be closed
    // before the row it edits is destroyed.
    tk::Text* row = &source;
    tk::Text* edited = editor.get();
    editor->bind("<KeyRelease>", [this, row, edited] {
      row->erase("1.0", "end");
      row->insert("1.0", edited->get("1.0", "end-1c"));
      _custom_prompt_cache = _task_custom_prompt_values();
      _update_task_prompt_summary();
    });
  } else {
    // Comes after the text was inserted, because a disabled editor would refuse it.
    editor->configure(
        {{"-foreground", "#92979d"}, {"-background", "#34363a"}, {"-state", "disabled"}});
  }
  const int window_width = std::max(1, host_.root.winfo_width());
  const int window_height = std::max(1, host_.root.winfo_height());
  const ScreenBounds bounds{host_.root.winfo_rootx(), host_.root.winfo_rooty(),
                            host_.root.winfo_rootx() + window_width,
                            host_.root.winfo_rooty() + window_height};
  const PopupSize size = popup_size(
      content, window_width, window_height, host_.root.winfo_screenwidth(),
      host_.root.winfo_screenheight(), [this](char32_t c) { return char_width(c); },
      static_cast<int>(interp().call({"font", "metrics", kPopupFont, "-linespace"}).as_int()));
  editor->configure({{"-height", std::max(3, size.lines)}});
  interp().update_idletasks();
  // Moving the unique_ptr leaves the widget at its address, so this pointer and the one in the key
  // binding stay valid.
  popup_editor_ = editor.get();
  popup_widgets_.push_back(std::move(editor));
  popup_widgets_.push_back(std::move(scroll));
  popup_widgets_.push_back(std::move(editor_frame));
  popup_widgets_.push_back(std::move(header));
  popup_widgets_.push_back(std::move(frame));
  prompt_popup_ = std::move(popup);
  prompt_popup_index_ = index;
  prompt_popup_source_ = source.path();
  // Numbers this popup for the delayed placements. If popup 5 opens before the 80 ms call of popup
  // 4 runs, 4 no longer matches and the call does nothing. The members above must be set first, as
  // place_popup() returns early without them.
  const std::uint64_t showing = ++popup_showing_;
  place_popup(showing, size, bounds);
  after_idle([this, showing, size, bounds] { place_popup(showing, size, bounds); });
  after(80, [this, showing, size, bounds] { place_popup(showing, size, bounds); });
}

// Runs up to three times per popup. Size and window bounds stay as first computed, while the
// pointer and the row's position are read afresh each time.
void TaskPage::place_popup(std::uint64_t showing, PopupSize size, ScreenBounds bounds) {
  if (!prompt_popup_ || showing != popup_showing_ || !prompt_popup_index_) return;
  const std::size_t index = static_cast<std::size_t>(*prompt_popup_index_);
  if (index >= task_prompt_texts_.size()) return;
  tk::Text& source = *task_prompt_texts_[index];
  const PopupPlace place =
      popup_place(size, bounds, host_.root.winfo_pointerx(), host_.root.winfo_pointery(),
                  source.winfo_rootx(), source.winfo_rooty(), source.winfo_width());
  prompt_popup_->geometry(popup_geometry(size, place));
  prompt_popup_->lift();
}

void TaskPage::_dismiss_prompt_popup_on_click(const std::string& widget) {
  if (!prompt_popup_) return;
  // Clicks in the popup or in the row it belongs to keep it open. A click with an empty path
  // counts as outside and closes it.
  if (path_inside(widget, prompt_popup_->path())) return;
  if (!prompt_popup_source_.empty() && path_inside(widget, prompt_popup_source_)) return;
  _hide_prompt_popup();
}

void TaskPage::_dismiss_prompt_popup_on_deactivate() {
  // Focus passing from one window to another can be nowhere for a moment, so the check waits until
  // it has arrived.
  after(100, [this] { _close_prompt_popup_if_app_inactive(); });
}

void TaskPage::_close_prompt_popup_if_app_inactive() {
  if (!prompt_popup_) return;
  // Tk answers with an empty string when none of the application's windows has the focus; a move
  // from the popup to the main window therefore leaves it open.
  if (interp().call({"focus", "-displayof", host_.root.path()}).str().empty()) _hide_prompt_popup();
}

}  // namespace velmar
