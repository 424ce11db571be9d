/*
 * Lets the user edit ten prompts in a scrolled child window; edits reach the application's list
 * only on saving. edit_prompt_dialog() creates the window, prepares it to obtain the palette, has
 * build() fill the editors from prompt_values and then attaches the save command. Saving reads the
 * editors, trims and pads the texts, replaces prompt_values and destroys the window. All open
 * dialogs share that one list, so the last save wins.
 */
#include "app/prompt_editor_dialog.h"

#include <algorithm>

#include "app/product_image_app.h"
#include "base/text.h"
#include "main_window/main_window_widgets.h"
#include "prompts/library.h"
#include "prompts/sources.h"
#include "tk/mouse_wheel.h"

namespace velmar {

std::vector<std::string> saved_prompt_texts(const std::vector<std::string>& editor_texts) {
  std::vector<std::string> trimmed;
  // Blank texts count toward the limit and keep their place: of twelve inputs, indices 10 and 11
  // are dropped even if index 1 is blank.
  for (std::size_t i = 0; i < editor_texts.size() && i < MAX_PROMPTS; ++i)
    trimmed.push_back(strip(editor_texts[i]));
  return normalize_prompt_list(trimmed);
}

PromptEditorDialog::PromptEditorDialog(tk::Widget& parent) : tk::Toplevel(parent) {}

void PromptEditorDialog::build(const std::vector<std::string>& prompts, const Palette& palette,
                               const std::string& ui_theme) {
  outer = std::make_unique<tk::TtkFrame>(*this, tk::Options{});
  outer->pack({{"-fill", "both"}, {"-expand", true}, {"-padx", 10}, {"-pady", 10}});
  outer->grid_columnconfigure(0, {{"-weight", 1}});
  outer->grid_rowconfigure(0, {{"-weight", 1}});
  canvas = std::make_unique<tk::Canvas>(
      *outer, tk::Options{{"-highlightthickness", 0}, {"-background", palette.panel}});
  canvas->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  scroll = std::make_unique<tk::TtkScrollbar>(
      *outer, tk::Options{{"-orient", "vertical"}, {"-command", canvas->path() + " yview"}});
  scroll->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  // Set only now because canvas and scrollbar each need the other's path, and the scrollbar is
  // created second.
  canvas->configure({{"-yscrollcommand", scroll->path() + " set"}});
  form = std::make_unique<tk::TtkFrame>(*canvas, tk::Options{});
  form_window = canvas->create("window", {0, 0}, {{"-window", form->path()}, {"-anchor", "nw"}});

  for (std::size_t n = 1; n <= MAX_PROMPTS; ++n) {
    auto box = std::make_unique<tk::Labelframe>(
        *form, tk::Options{{"-text", "第 " + std::to_string(n) + " 张图片提示词"}});
    box->pack({{"-fill", "x"}, {"-expand", true}, {"-pady", pad_pair(0, 8)}});
    auto editor = std::make_unique<tk::Text>(
        *box, tk::Options{{"-height", 4},
                          {"-wrap", "word"},
                          {"-background", palette.field},
                          {"-foreground", palette.text},
                          {"-insertbackground", insert_color_for(ui_theme)},
                          {"-selectbackground", palette.select},
                          {"-selectforeground", std::string(SELECT_TEXT_COLOR)},
                          {"-relief", "flat"},
                          {"-borderwidth", 0},
                          {"-highlightthickness", 1},
                          {"-highlightbackground", palette.border},
                          {"-highlightcolor", palette.select}});
    editor->pack({{"-fill", "x"}, {"-expand", true}, {"-padx", 8}, {"-pady", 8}});
    // n counts from 1 for the label, so the index is n - 1. With one prompt, n = 1 inserts it and
    // n = 2 fails 1 > 1, leaving that editor empty.
    if (prompts.size() > n - 1) editor->insert("1.0", prompts[n - 1]);
    // Both vectors grow together, so editors[i] stays inside boxes[i].
    boxes.push_back(std::move(box));
    editors.push_back(std::move(editor));
  }

  // The scrollable area has to follow the form's size; the size check skips the update when the
  // canvas reports no bounding box.
  form->bind("<Configure>", [this] {
    const std::vector<int> box = canvas->bbox("all");
    if (box.size() == 4)
      canvas->configure({{"-scrollregion", tk::Value::list({box[0], box[1], box[2], box[3]})}});
  });
  // A canvas window item doesn't stretch by itself, so the form is given the canvas width; without
  // it the boxes' "-fill x" would not follow a resize.
  canvas->bind("<Configure>", [this](const tk::Event& event) {
    canvas->itemconfigure(form_window, {{"-width", event.width}});
  });
  tk::bind_mouse_wheel(*this,
                       [this](const tk::Event& event) { return scroll_prompt_editor(event); });

  button_row = std::make_unique<tk::TtkFrame>(*form, tk::Options{});
  button_row->pack({{"-fill", "x"}, {"-pady", pad_pair(0, 6)}});
  // Gets its command in edit_prompt_dialog(), because saving needs the application's prompt list.
  save_btn = std::make_unique<tk::TtkButton>(*button_row, tk::Options{{"-text", "保存提示词"}});
  save_btn->pack({{"-side", "left"}});
  close_btn = std::make_unique<tk::TtkButton>(*button_row, tk::Options{{"-text", "关闭"}});
  close_btn->pack({{"-side", "left"}, {"-padx", pad_pair(8, 0)}});
  close_btn->configure({{"-command", command([this] { destroy(); })}});
}

std::vector<std::string> PromptEditorDialog::editor_texts() {
  std::vector<std::string> out;
  for (const auto& editor : editors) out.push_back(editor->get("1.0", "end"));
  return out;
}

tk::EventResult PromptEditorDialog::scroll_prompt_editor(const tk::Event& event) {
  // Only the sign of delta counts: 120 and 360 both give -1 (up), while -240 and 0 give 1 (down).
  canvas->call({"yview", "scroll", event.delta > 0 ? -1 : 1, "units"});
  return tk::EventResult::stop;
}

PromptEditorDialog& ProductImageApp::edit_prompt_dialog() {
  drop_closed_child_windows();
  auto owned = std::make_unique<PromptEditorDialog>(*this);
  // Taken before the move, which leaves owned null. The dialog itself stays at its heap address,
  // so the reference remains good.
  PromptEditorDialog& win = *owned;
  child_windows_.push_back(std::move(owned));
  const Palette palette = _prepare_child_window(win, "编辑10个图片提示词", "880x700", {720, 560});
  win.build(prompt_values, palette, ui_theme);
  // Runs after this function has returned, so the captured win relies on child_windows_ still
  // owning the dialog. The editors must be read before destroy().
  win.save_btn->configure({{"-command", win.command([this, &win] {
                              prompt_values = saved_prompt_texts(win.editor_texts());
                              main_window_->update_prompt_summary(main_window_rule_inputs());
                              log("已更新 10 个图片提示词。");
                              win.destroy();
                            })}});
  return win;
}

// Replaces the whole list, padding the examples with empty texts. Saving a dialog opened earlier
// overwrites them again with that dialog's texts.
void ProductImageApp::load_default_prompts() {
  prompt_values = normalize_prompt_list(DEFAULT_USER_PROMPTS);
  main_window_->update_prompt_summary(main_window_rule_inputs());
  log("已载入示例提示词。");
}

}  // namespace velmar
