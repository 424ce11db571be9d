/*
 * Builds the right column of the parameter row: a labelled group whose grid stacks the source
 * buttons and choice box, the one-click options, a summary line and the run log. The inputs are
 * tied to Tk variables, so other code reads a choice from its variable and not from the widget. A
 * pick in a box bound to <<ComboboxSelected>> runs _update_prompt_source_ui, which sets the widget
 * states and the summary again. The parameter row frame and the choice variables must exist before
 * the build, because they are dereferenced here; prompt_summary_var is made along the way.
 */
#include "app/main_window_controls.h"
#include "app/main_window_widgets.h"
#include "app/product_image_app.h"
#include "prompts/options.h"
#include "records/builtin_services.h"
#include "visual_workspace/rounded_panel.h"

namespace velmar {

void MainWindowControls::_build_prompt_source_panel() {
  ProductImageApp& app = self();
  tk::Interp& in = app.interp();

  prompt_log_frame = std::make_unique<tk::Labelframe>(*params_row_frame,
                                                      tk::Options{{"-text", "提示词与运行日志"}});
  tk::Labelframe& right = *prompt_log_frame;
  right.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}, {"-padx", pad_pair(6, 0)}});
  // The single column takes all spare width. When the window gets narrow, Tk shrinks it no further
  // than 590 pixels and then clips.
  right.grid_columnconfigure(0, {{"-weight", 1}, {"-minsize", 590}});
  // Row 3, the log, is the only row with weight, so extra height goes to it while rows 0 to 2 keep
  // the height they ask for.
  right.grid_rowconfigure(3, {{"-weight", 1}});

  prompt_source_row = std::make_unique<tk::TtkFrame>(right);
  tk::TtkFrame& btns = *prompt_source_row;
  btns.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", 6}});
  view_products_btn = _action_button(btns, actions.preview_groups, {{"-text", "查看产品列表"}});
  view_products_btn->pack({{"-side", "left"}, {"-padx", pad_pair(0, 8)}});
  preview_group_btn = _action_button(btns, actions.open_group_preview, {{"-text", "预览一组图片"}});
  preview_group_btn->pack({{"-side", "left"}, {"-padx", pad_pair(0, 8)}});
  manual_prompt_btn =
      _action_button(btns, actions.edit_prompt_dialog, {{"-text", "编辑10个图片提示"}});
  manual_prompt_btn->pack({{"-side", "left"}, {"-padx", pad_pair(0, 8)}});
  btns.child<tk::TtkLabel>(tk::Options{{"-text", "提示词来源"}})
      .pack({{"-side", "left"}, {"-padx", pad_pair(8, 4)}});
  // The listed texts are also the values: prompt_source_mode_var holds the chosen text, and
  // prompt_source_states receives it as it stands. A changed caption must therefore be changed
  // wherever that text is compared or set.
  prompt_source_box =
      make_choice_box(btns, *prompt_source_mode_var,
                      values_of({"一键出图", "手动10条提示词", "参考图出图"}), {{"-width", 18}});
  prompt_source_box->pack({{"-side", "left"}});
  // Tk raises this event only for a pick by the user, not when the variable is set from code. Code
  // that sets the mode itself must call _update_prompt_source_ui afterwards.
  prompt_source_box->bind("<<ComboboxSelected>>", [this] { _update_prompt_source_ui(); });

  builtin_frame = std::make_unique<tk::Labelframe>(right, tk::Options{{"-text", "提示词一键出图"}});
  tk::Labelframe& bf = *builtin_frame;
  bf.grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", pad_pair(0, 6)}});
  // Columns 1 and 3 hold the fields and share the spare width equally; the captions in columns 0
  // and 2 have no weight and stay as narrow as their text.
  bf.grid_columnconfigure(1, {{"-weight", 1}, {"-minsize", 120}});
  bf.grid_columnconfigure(3, {{"-weight", 1}, {"-minsize", 120}});

  // The default "w" leaves a widget at its own width on the left of the cell; "ew" stretches it
  // across.
  const auto place = [](tk::Widget& widget, int row, int column, const char* sticky = "w") {
    widget.grid(
        {{"-row", row}, {"-column", column}, {"-sticky", sticky}, {"-padx", 6}, {"-pady", 4}});
  };
  const auto label = [&bf, &place](int row, int column, const char* caption) {
    place(bf.child<tk::TtkLabel>(tk::Options{{"-text", caption}}), row, column);
  };
  // Returns the box without placing it: the caller stores it in a member first and then hands it
  // to place.
  const auto combo = [&bf](const tk::StringVar& var, const std::vector<std::string>& values,
                           int width) {
    return make_choice_box(bf, var, values_of(values), {{"-width", width}});
  };
  // The inner handler captures only this, since it runs after the locals of this function are
  // gone.
  const auto refresh_on_choice = [this](tk::Combobox& box) {
    box.bind("<<ComboboxSelected>>", [this] { _update_prompt_source_ui(); });
  };

  label(0, 0, "生成模式");
  builtin_generation_mode_box =
      combo(*builtin_generation_mode_var, {"标准商品模式", "印花图模式"}, 14);
  place(*builtin_generation_mode_box, 0, 1);
  refresh_on_choice(*builtin_generation_mode_box);
  label(0, 2, "提示词模式");
  builtin_prompt_kind_box =
      combo(*builtin_prompt_kind_var, {"Amazon A+ 提示词", "轮播图提示词"}, 18);
  place(*builtin_prompt_kind_box, 0, 3);
  refresh_on_choice(*builtin_prompt_kind_box);

  label(1, 0, "风格");
  builtin_style_box = combo(*builtin_style_var, {"亚马逊风格", "淘宝风格"}, 14);
  place(*builtin_style_box, 1, 1);
  label(1, 2, "框架");
  builtin_framework_box = combo(*builtin_framework_var, FRAMEWORK_OPTIONS, 14);
  place(*builtin_framework_box, 1, 3);
  refresh_on_choice(*builtin_framework_box);

  label(2, 0, "多条提示词数量");
  // The limits 1 and 10 apply to the arrows; text typed into the box reaches the variable without
  // a range check.
  builtin_prompt_count_spin = std::make_unique<tk::TtkSpinbox>(
      bf, tk::Options{{"-from", 1},
                      {"-to", 10},
                      {"-textvariable", builtin_prompt_count_var->name()},
                      {"-width", 10}});
  place(*builtin_prompt_count_spin, 2, 1);
  label(2, 2, "产品名字");
  builtin_product_name_entry = std::make_unique<tk::TtkEntry>(
      bf, tk::Options{{"-textvariable", builtin_product_name_var->name()}});
  builtin_product_name_entry->configure({{"-width", 14}});
  place(*builtin_product_name_entry, 2, 3);

  label(3, 0, "产品实物尺寸");
  // The three sizes share one cell of the options grid. This inner frame has six columns of its
  // own: entries in 0, 2 and 4, captions in 1, 3 and 5.
  dimensions_frame = std::make_unique<tk::TtkFrame>(bf);
  place(*dimensions_frame, 3, 1, "ew");
  tk::TtkFrame& dim = *dimensions_frame;
  for (int column : {0, 2, 4}) dim.grid_columnconfigure(column, {{"-weight", 1}});
  // Places the entry and gives its ownership to the caller, which keeps it in a member because
  // _update_prompt_source_ui later switches its state.
  const auto dimension = [&dim](const tk::StringVar& var, int column) {
    auto entry = std::make_unique<tk::TtkEntry>(
        dim, tk::Options{{"-textvariable", var.name()}, {"-width", 5}});
    entry->grid({{"-row", 0}, {"-column", column}, {"-sticky", "ew"}});
    return entry;
  };
  builtin_product_length_entry = dimension(*builtin_product_length_var, 0);
  dim.child<tk::TtkLabel>(tk::Options{{"-text", "长 ×"}})
      .grid({{"-row", 0}, {"-column", 1}, {"-padx", 3}});
  builtin_product_width_entry = dimension(*builtin_product_width_var, 2);
  dim.child<tk::TtkLabel>(tk::Options{{"-text", "宽 ×"}})
      .grid({{"-row", 0}, {"-column", 3}, {"-padx", 3}});
  builtin_product_height_entry = dimension(*builtin_product_height_var, 4);
  // Each caption follows its entry and the unit appears once, at the end: 30, 20 and 10 read as
  // "30 长 × 20 宽 × 10 高 (cm)".
  dim.child<tk::TtkLabel>(tk::Options{{"-text", "高 (cm)"}})
      .grid({{"-row", 0}, {"-column", 5}, {"-padx", pad_pair(3, 0)}});
  label(3, 2, "语言");
  output_language_box = combo(*output_language_var, OUTPUT_LANGUAGE_OPTIONS, 14);
  place(*output_language_box, 3, 3);
  refresh_on_choice(*output_language_box);

  // Must come before the label, which is tied to it by name. The starting text stands until
  // _update_prompt_summary first replaces it.
  prompt_summary_var = std::make_unique<tk::StringVar>(in, "当前已填写 0 / 10 条提示词");
  // The fixed width of 55 characters keeps a long summary from widening the column, and the "w"
  // anchor keeps its beginning in view.
  prompt_summary_label = std::make_unique<tk::TtkLabel>(
      right, tk::Options{{"-textvariable", prompt_summary_var->name()},
                         {"-foreground", std::string(UI_TEXT_MUTED)},
                         {"-width", 55},
                         {"-anchor", "w"}});
  prompt_summary_label->grid(
      {{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", pad_pair(0, 6)}});

  log_panel = make_field_panel(app, right, 150);
  log_panel->grid({{"-row", 3},
                   {"-column", 0},
                   {"-columnspan", 2},
                   {"-sticky", "nsew"},
                   {"-padx", 8},
                   {"-pady", pad_pair(0, 8)}});
  tk::Frame& inner = log_panel->inner();
  // The text widget is stored on the application, while its scroll bar stays a member here. The
  // text has to exist first, as the scroll bar is attached to it.
  app.log_text = make_field_text(inner, {{"-wrap", "word"}, {"-height", 7}});
  log_scroll = attach_text_scrollbar(inner, *app.log_text);
}

}  // namespace velmar
