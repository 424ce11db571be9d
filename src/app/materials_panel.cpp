/*
 * Builds the materials section of the settings area: the prompt editor with its counter, three
 * folder rows, and the variables for provider, key, address, model and modes. The rows share a
 * six-column grid, with captions in column 0, fields from column 1, choose buttons in column 4 and
 * further controls in column 5. Each variable is created before the widget that names it. Controls
 * needed later are kept as members, while plain labels are left to their parent. The prompt text
 * and its inner frame are reached through the application object.
 */
#include "app/main_window_controls.h"
#include "app/main_window_widgets.h"
#include "app/product_image_app.h"
#include "records/builtin_services.h"
#include "visual_workspace/editor_page.h"
#include "visual_workspace/rounded_panel.h"

namespace velmar {

// The editor page has to exist before this call, since everything here is placed below its
// settings frame.
void MainWindowControls::_build_materials_panel() {
  ProductImageApp& app = self();
  tk::Interp& interp = app.interp();
  tk::TtkFrame& settings = editor_page->settings();

  auto& materials = settings.child<tk::Labelframe>(tk::Options{{"-text", "素材与提示词"}});
  materials.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 12}, {"-pady", pad_pair(4, 6)}});
  // Spare width goes to columns 1 and 3, both covered by the fields, while column 5 keeps the
  // width its contents need.
  materials.grid_columnconfigure(1, {{"-weight", 1}});
  materials.grid_columnconfigure(3, {{"-weight", 1}});
  materials.grid_columnconfigure(5, {{"-weight", 0}});

  main_prompt_label_var = std::make_unique<tk::StringVar>(interp, "提示词\n（每段一条）");
  // The label itself is not kept; its wording can be changed later through the variable.
  materials.child<tk::TtkLabel>(tk::Options{{"-textvariable", main_prompt_label_var->name()}})
      .grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nw"}, {"-padx", 8}, {"-pady", 6}});

  prompt_editor_panel = make_field_panel(app, materials, 112);
  prompt_editor_panel->grid({{"-row", 0},
                             {"-column", 1},
                             {"-columnspan", 4},
                             {"-sticky", "nsew"},
                             {"-padx", 8},
                             {"-pady", 6}});
  // A plain pointer into the panel owned by this object, so it is valid only as long as
  // prompt_editor_panel is.
  app.prompt_editor = &prompt_editor_panel->inner();
  app.text_prompt_text =
      make_field_text(*app.prompt_editor, {{"-height", 4}, {"-wrap", "word"}, {"-undo", true}});

  auto& count_column = materials.child<tk::TtkFrame>();
  count_column.grid(
      {{"-row", 0}, {"-column", 5}, {"-sticky", "nw"}, {"-padx", pad_pair(6, 10)}, {"-pady", 6}});
  count_column.child<tk::TtkLabel>(tk::Options{{"-text", "提示词数量"}}).pack({{"-anchor", "w"}});
  text_prompt_count_var = std::make_unique<tk::IntVar>(interp, 1);
  // "-from" and "-to" bound the arrows, not the keyboard, so typed text can be empty or out of
  // range when the summary callback runs.
  text_prompt_count_spin = std::make_unique<tk::TtkSpinbox>(
      count_column, tk::Options{{"-from", 1},
                                {"-to", 10000},
                                {"-textvariable", text_prompt_count_var->name()},
                                {"-width", 10}});
  // The callback is registered through the spinbox itself, so it can only be set once the spinbox
  // has been constructed.
  text_prompt_count_spin->configure(
      {{"-command", text_prompt_count_spin->command([this] { _update_text_prompt_summary(); })}});
  text_prompt_count_spin->pack({{"-anchor", "w"}, {"-pady", pad_pair(3, 8)}});
  // "-command" runs for the arrows only; typed digits reach the summary through this binding.
  text_prompt_count_spin->bind("<KeyRelease>", [this] { _update_text_prompt_summary(); });
  text_prompt_detected_var = std::make_unique<tk::StringVar>(interp, "已识别 0 段");
  count_column
      .child<tk::TtkLabel>(tk::Options{{"-textvariable", text_prompt_detected_var->name()},
                                       {"-foreground", std::string(UI_ACCENT)}})
      .pack({{"-anchor", "w"}});

  text_prompt_scroll = std::make_unique<tk::TtkScrollbar>(*app.prompt_editor);
  text_prompt_scroll->configure({{"-command", app.text_prompt_text->path() + " yview"}});
  text_prompt_scroll->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  // A disabled Tk text ignores inserts from code as well as typing, so the state has to be set to
  // normal before prompts can be put in.
  app.text_prompt_text->configure(
      {{"-yscrollcommand", text_prompt_scroll->path() + " set"}, {"-state", "disabled"}});
  app.text_prompt_text->bind("<KeyRelease>", [this] { _update_text_prompt_summary(); });

  provider_var = std::make_unique<tk::StringVar>(interp, std::string(BUILTIN_PROVIDER));
  // One snapshot supplies key, address and model, so the three belong together, and the shared
  // pointer keeps it alive while they are copied.
  const std::shared_ptr<const BuiltinServices> services = builtin_services();
  api_key_var = std::make_unique<tk::StringVar>(interp, services->builtin_api_key);
  base_url_var = std::make_unique<tk::StringVar>(interp, services->builtin_edit_url);
  model_var = std::make_unique<tk::StringVar>(interp, services->builtin_model);
  show_key_var = std::make_unique<tk::BooleanVar>(interp, false);

  // Gives the same cell as FormGrid::caption with a pady of 6. The fields need a "-columnspan",
  // which FormGrid::cell does not set, so this panel has its own helpers.
  const auto caption = [&materials](int row, const char* text) {
    materials.child<tk::TtkLabel>(tk::Options{{"-text", text}})
        .grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 8}, {"-pady", 6}});
  };
  // Starting at column 1 with a span of 3, a field covers columns 1 to 3 and leaves 4 and 5 free
  // for buttons.
  const tk::Options entry_cell{
      {"-columnspan", 3}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", 6}, {"-column", 1}};
  // The options are taken by value, so each call adds "-row" to a copy and entry_cell can be used
  // again for the next row.
  const auto at_row = [](tk::Options options, int row) {
    options.emplace_back("-row", row);
    return options;
  };

  caption(1, "输入文件夹");
  input_dir_var = std::make_unique<tk::StringVar>(interp, "");
  input_dir_entry = std::make_unique<tk::TtkEntry>(
      materials, tk::Options{{"-textvariable", input_dir_var->name()}});
  input_dir_entry->grid(at_row(entry_cell, 1));
  input_dir_btn = _action_button(materials, actions.choose_input_dir, {{"-text", "选择"}});
  input_dir_btn->grid({{"-row", 1}, {"-column", 4}, {"-padx", 4}});
  collector_quick_btn = _action_button(materials, actions.open_page_image_collector,
                                       {{"-text", "网站图片采集"}, {"-style", "Accent.TButton"}});
  collector_quick_btn->grid({{"-row", 1}, {"-column", 5}, {"-sticky", "w"}, {"-padx", 8}});

  caption(2, "输出文件夹");
  output_dir_var = std::make_unique<tk::StringVar>(interp, "");
  // Unlike the other two folder entries this one is not kept as a member; later code reaches its
  // text through output_dir_var.
  materials.child<tk::TtkEntry>(tk::Options{{"-textvariable", output_dir_var->name()}})
      .grid(at_row(entry_cell, 2));
  output_dir_btn = _action_button(materials, actions.choose_output_dir, {{"-text", "选择"}});
  output_dir_btn->grid({{"-row", 2}, {"-column", 4}, {"-padx", 4}});
  open_output_btn = _action_button(materials, actions.open_output_dir, {{"-text", "打开输出"}});
  open_output_btn->grid({{"-row", 2}, {"-column", 5}, {"-sticky", "w"}, {"-padx", 8}});

  caption(3, "参考图文件夹");
  reference_dir_var = std::make_unique<tk::StringVar>(interp, "");
  // Entry and button start disabled together, so the user can neither type nor choose a folder
  // until both are enabled. The program can still change the text through the variable.
  reference_dir_entry = std::make_unique<tk::TtkEntry>(
      materials, tk::Options{{"-textvariable", reference_dir_var->name()}, {"-state", "disabled"}});
  reference_dir_entry->grid(at_row(entry_cell, 3));
  reference_dir_btn = _action_button(materials, actions.choose_reference_dir,
                                     {{"-text", "选择"}, {"-state", "disabled"}});
  reference_dir_btn->grid({{"-row", 3}, {"-column", 4}, {"-padx", 4}});

  // Both modes get a variable with a starting value but no combo box, so the two box pointers are
  // null after this call and have to be tested before use.
  cost_mode_var = std::make_unique<tk::StringVar>(interp, "标准批量模式");
  cost_mode_box = nullptr;
  generation_mode_var = std::make_unique<tk::StringVar>(interp, "实时生成");
  generation_mode_box = nullptr;
}

}  // namespace velmar
