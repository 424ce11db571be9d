// The prompt source choice and the floating prompt editor of the title writer page.
#include "base/text.h"
#include "title_writer/title_writer_page.h"
#include "titles/page_rules.h"
#include "titles/tables.h"

namespace velmar {

namespace {

// Built as a list so that the family name, which contains spaces, stays one element of the Tk font
// description.
tk::Value editor_font(bool bold) {
  if (bold) return tk::Value::list({"Microsoft YaHei UI", 10, "bold"});
  return tk::Value::list({"Microsoft YaHei UI", 10});
}

}  // namespace

// The border is the window's own background showing through the one-pixel padding around surface_.
// scroll_ uses editor_.path() in its initialiser, so editor_ must be declared before it in the
// class. The opposite link, -yscrollcommand, is set in the body, once both exist. The window stays
// withdrawn until place_popup has given it a position.
PromptPopup::PromptPopup(tk::Widget& owner, bool light)
    : tk::Toplevel(owner, {{"-background", prompt_popup_colours(light).border}}),
      surface_(*this,
               {{"-background", prompt_popup_colours(light).surface}, {"-padx", 10}, {"-pady", 9}}),
      heading_(surface_, {{"-text", "提示词与交互要求（可直接修改）"},
                          {"-font", editor_font(true)},
                          {"-background", prompt_popup_colours(light).surface},
                          {"-foreground", prompt_popup_colours(light).text}}),
      area_(surface_, {{"-background", prompt_popup_colours(light).surface}}),
      editor_(area_, {{"-wrap", "word"},
                      {"-undo", true},
                      {"-relief", "flat"},
                      {"-highlightthickness", 0},
                      {"-padx", 10},
                      {"-pady", 8},
                      {"-font", editor_font(false)},
                      {"-background", prompt_popup_colours(light).editor},
                      {"-foreground", prompt_popup_colours(light).text},
                      {"-insertbackground", prompt_popup_colours(light).cursor}}),
      scroll_(area_,
              {{"-orient", "vertical"}, {"-command", tk::Value::list({editor_.path(), "yview"})}}) {
  overrideredirect(true);
  interp().call({"wm", "transient", path(), owner.winfo_toplevel()});
  withdraw();
  surface_.pack({{"-fill", "both"}, {"-expand", true}, {"-padx", 1}, {"-pady", 1}});
  heading_.pack({{"-anchor", "w"}, {"-pady", tk::Value::list({0, 7})}});
  area_.pack({{"-fill", "both"}, {"-expand", true}});
  editor_.configure({{"-yscrollcommand", tk::Value::list({scroll_.path(), "set"})}});
  editor_.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", true}});
  scroll_.pack({{"-side", "right"}, {"-fill", "y"}});
}

// A held handle is not enough: the window may already have been destroyed in Tk. Callers test this
// result and not the pointer member.
PromptPopup* TitleWriterPage::prompt_popup() {
  return prompt_popup_ && prompt_popup_->alive() ? prompt_popup_.get() : nullptr;
}

// A Tk text always ends with a newline of its own; "end-1c" leaves it out.
std::string TitleWriterPage::prompt_text() { return prompt_.get("1.0", "end-1c"); }

// With "无" the prompt is editable and starts from the kept custom text, or from the default
// instruction if none is kept. Any other source empties and locks the prompt and becomes the
// platform.
void TitleWriterPage::_change_system_prompt() {
  const std::string source = system_prompt_var_.get();
  const TitlePagePalette palette = title_page_palette(light_theme());
  if (source == "无") {
    const std::string text = custom_prompt_buffer_.empty()
                                 ? std::string(titles::DEFAULT_INSTRUCTION)
                                 : custom_prompt_buffer_;
    // The state goes to normal first, because a disabled Tk text ignores insert and delete, even
    // from code.
    prompt_.configure(
        {{"-state", "normal"}, {"-background", palette.field}, {"-foreground", palette.page_text}});
    prompt_.erase("1.0", "end");
    prompt_.insert("1.0", text);
  } else {
    // Saved only while the prompt is editable. Going from "无" to "TEMU" stores the user's text;
    // going on from there to another preset finds the prompt disabled and empty, and saving then
    // would wipe the stored text.
    if (prompt_.cget("-state").str() == "normal") custom_prompt_buffer_ = prompt_text();
    prompt_.configure({{"-state", "normal"}});
    prompt_.erase("1.0", "end");
    prompt_.configure({{"-state", "disabled"},
                       {"-background", palette.readonly_prompt_bg},
                       {"-foreground", palette.readonly_prompt_text}});
    platform_var_.set(source);
  }
  // "readonly" lets the user pick a platform but not type one; under a preset the box is locked to
  // the value set above.
  platform_box_.configure({{"-state", source == "无" ? "readonly" : "disabled"}});
  _close_prompt_popup();
}

// Does nothing for a locked prompt or when an editor is already open, so at most one exists. The
// popup starts with a copy of the prompt's text, and each key release writes the whole text back.
void TitleWriterPage::_show_prompt_popup() {
  if (prompt_.cget("-state").str() == "disabled") return;
  if (prompt_popup() != nullptr) return;
  prompt_popup_ = std::make_unique<PromptPopup>(*this, light_theme());
  PromptPopup& popup = *prompt_popup_;
  popup.editor().insert("1.0", prompt_text());
  popup.editor().bind("<KeyRelease>", [this, &popup] {
    const std::string text = popup.editor().get("1.0", "end-1c");
    prompt_.erase("1.0", "end");
    prompt_.insert("1.0", text);
  });
  // Both callbacks go through place_popup, which looks the popup up again, so one that was closed
  // in the meantime is left alone.
  popup.after_idle([this] { place_popup(); });
  popup.after(80, [this] { place_popup(); });
}

void TitleWriterPage::place_popup() {
  PromptPopup* popup = prompt_popup();
  if (popup == nullptr || !prompt_panel_.alive()) return;
  // Pending layout is settled first, otherwise the panel position and width read below could be
  // out of date. The geometry is set before deiconify so that the window appears in its place.
  interp().update_idletasks();
  popup->geometry(prompt_popup_geometry(prompt_panel_.winfo_rootx(), prompt_panel_.winfo_rooty(),
                                        prompt_panel_.winfo_width(), winfo_screenwidth(),
                                        winfo_screenheight()));
  popup->deiconify();
  popup->lift();
  popup->editor().focus_set();
}

void TitleWriterPage::_close_prompt_popup() {
  // The member is emptied before the window is destroyed, so code that runs during the destruction
  // already sees no popup. With no popup open this does nothing.
  std::unique_ptr<PromptPopup> popup = std::move(prompt_popup_);
  // Ending the handle destroys the window when it still exists.
  popup.reset();
}

// Closes the editor on a click outside both the popup and the prompt text. Every path returns
// proceed, so the click still does its normal work where it landed.
tk::EventResult TitleWriterPage::_dismiss_prompt_popup_on_click(const tk::Event& event) {
  PromptPopup* popup = prompt_popup();
  if (popup == nullptr) return tk::EventResult::proceed;
  if (_inside(event.widget, popup->path()) || _inside(event.widget, prompt_.path())) {
    return tk::EventResult::proceed;
  }
  _close_prompt_popup();
  return tk::EventResult::proceed;
}

bool TitleWriterPage::_inside(const std::string& widget, const std::string& ancestor) {
  if (widget.empty() || ancestor.empty()) return false;
  if (widget == ancestor) return true;
  // The root needs its own case: ancestor + "." would give "..", which no widget path starts with.
  if (ancestor == ".") return starts_with(widget, ".");
  // The added dot keeps siblings apart: ".a.bc" starts with ".a.b" but is not inside it, while
  // ".a.b.c" is.
  return starts_with(widget, ancestor + ".");
}

}  // namespace velmar
