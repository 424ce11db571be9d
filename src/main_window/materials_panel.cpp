/*
 * Builds the prompt and folder area of the settings column, entirely in the constructor. The
 * folder entries and two labels are tied to the caller's Tcl variables by name, so a typed path
 * reaches its variable with no code here. The prompt box has no such variable; it and the count
 * spinbox both report through the one callback prompt_text_changed. The buttons get no command
 * here and are reached through the accessors.
 */
#include "main_window/materials_panel.h"

#include <string>

#include "main_window/main_window_widgets.h"
#include "records/builtin_services.h"

namespace velmar {

namespace {

tk::Options entry_for(const tk::StringVar& var) { return {{"-textvariable", var.name()}}; }

}  // namespace

// The widgets are created in the order the header declares the members, and each parent must exist
// before its children: frame_, then the rounded panel, then the text and scrollbar inside its
// inner(). Reordering the declarations would hand an unbuilt parent to a child.
MaterialsPanel::MaterialsPanel(tk::Widget& settings, const MainWindowVariables& v, Events events)
    : frame_(settings, {{"-text", "素材与提示词"}}),
      prompt_editor_panel_(frame_, 112, std::string(UI_FIELD), std::string(UI_BORDER),
                           FIELD_PANEL_INSET, FIELD_PANEL_INSET),
      text_prompt_text_(prompt_editor_panel_.inner(),
                        field_text({{"-height", 4}, {"-wrap", "word"}, {"-undo", true}})),
      text_prompt_scroll_(prompt_editor_panel_.inner(), {{"-orient", "vertical"}}),
      count_column_(frame_),
      text_prompt_count_spin_(count_column_, number_box(v.text_prompt_count_var, 1, 10000, 10)),
      input_dir_entry_(frame_, entry_for(v.input_dir_var)),
      input_dir_btn_(frame_, {{"-text", "选择"}}),
      collector_quick_btn_(frame_, {{"-text", "网站图片采集"}, {"-style", "Accent.TButton"}}),
      output_dir_entry_(frame_, entry_for(v.output_dir_var)),
      output_dir_btn_(frame_, {{"-text", "选择"}}),
      open_output_btn_(frame_, {{"-text", "打开输出"}}),
      reference_dir_entry_(frame_, entry_for(v.reference_dir_var)),
      reference_dir_btn_(frame_, {{"-text", "选择"}}) {
  frame_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 12}, {"-pady", pad_pair(4, 6)}});
  // Columns 1 and 3 share the spare width equally, while column 5 keeps the width its own content
  // asks for.
  frame_.grid_columnconfigure(1, {{"-weight", 1}});
  frame_.grid_columnconfigure(3, {{"-weight", 1}});
  frame_.grid_columnconfigure(5, {{"-weight", 0}});

  frame_.child<tk::TtkLabel>(tk::Options{{"-textvariable", v.main_prompt_label_var.name()}})
      .grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nw"}, {"-padx", 8}, {"-pady", 6}});
  prompt_editor_panel_.grid({{"-row", 0},
                             {"-column", 1},
                             {"-columnspan", 4},
                             {"-sticky", "nsew"},
                             {"-padx", 8},
                             {"-pady", 6}});
  fill_with_scrolled_text(prompt_editor_panel_.inner(), text_prompt_text_, text_prompt_scroll_);
  // A disabled Tk text takes no insert or delete, neither from the keyboard nor from a script, so
  // the state must be "normal" before the box can be filled.
  text_prompt_text_.configure({{"-state", "disabled"}});
  // The release of a key comes after its press has edited the text, so the callback finds the new
  // content. The callback is copied into the handler because `events` ends with the constructor.
  text_prompt_text_.bind("<KeyRelease>", [changed = events.prompt_text_changed] {
    if (changed) changed();
  });

  count_column_.grid(
      {{"-row", 0}, {"-column", 5}, {"-sticky", "nw"}, {"-padx", pad_pair(6, 10)}, {"-pady", 6}});
  count_column_.child<tk::TtkLabel>(tk::Options{{"-text", "提示词数量"}}).pack({{"-anchor", "w"}});
  text_prompt_count_spin_.pack({{"-anchor", "w"}, {"-pady", pad_pair(3, 8)}});
  // A ttk spinbox runs -command for its arrows but not for typed digits, hence the extra
  // <KeyRelease> binding below.
  text_prompt_count_spin_.configure(
      {{"-command", text_prompt_count_spin_.command([changed = events.prompt_text_changed] {
          if (changed) changed();
        })}});
  text_prompt_count_spin_.bind("<KeyRelease>", [changed = events.prompt_text_changed] {
    if (changed) changed();
  });
  count_column_
      .child<tk::TtkLabel>(tk::Options{{"-textvariable", v.text_prompt_detected_var.name()},
                                       {"-foreground", std::string(UI_ACCENT)}})
      .pack({{"-anchor", "w"}});

  const auto caption = [this](int row, const char* text) {
    frame_.child<tk::TtkLabel>(tk::Options{{"-text", text}})
        .grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 8}, {"-pady", 6}});
  };
  // A folder row fills the six columns as caption 0, entry 1 to 3, choose button 4 and side button
  // 5; the reference row leaves column 5 empty.
  const auto entry_cell = [](int row) {
    return tk::Options{{"-row", row},     {"-column", 1}, {"-columnspan", 3},
                       {"-sticky", "ew"}, {"-padx", 8},   {"-pady", 6}};
  };
  const auto button_cell = [](int row) {
    return tk::Options{{"-row", row}, {"-column", 4}, {"-padx", 4}};
  };
  const auto side_cell = [](int row) {
    return tk::Options{{"-row", row}, {"-column", 5}, {"-sticky", "w"}, {"-padx", 8}};
  };

  caption(1, "输入文件夹");
  input_dir_entry_.grid(entry_cell(1));
  input_dir_btn_.grid(button_cell(1));
  collector_quick_btn_.grid(side_cell(1));

  caption(2, "输出文件夹");
  output_dir_entry_.grid(entry_cell(2));
  output_dir_btn_.grid(button_cell(2));
  open_output_btn_.grid(side_cell(2));

  caption(3, "参考图文件夹");
  // The entry still shows changes of its variable while disabled; only typing is blocked.
  reference_dir_entry_.configure({{"-state", "disabled"}});
  reference_dir_entry_.grid(entry_cell(3));
  reference_dir_btn_.grid(button_cell(3));
}

}  // namespace velmar
