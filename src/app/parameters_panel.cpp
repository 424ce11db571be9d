/*
 * Builds the generation settings form of the editor page and keeps its dependent fields in step.
 * The variables are created with their start values first, then the boxes tied to them. Picking a
 * ratio or level recomputes the pixel size through _update_linked_image_size(), while any write to
 * the background variable runs _update_image_background_controls(), which decides whether the
 * format can be chosen. Both return early while their variables do not exist.
 */
#include "app/main_window_controls.h"
#include "app/main_window_widgets.h"
#include "app/product_image_app.h"
#include "base/text.h"
#include "images/format.h"
#include "images/size_presets.h"
#include "prompts/library.h"
#include "prompts/options.h"
#include "records/builtin_services.h"
#include "visual_workspace/editor_page.h"

namespace velmar {

namespace {

// Keeps the order of the preset table, so a preset added there appears in the box without a change
// here.
std::vector<std::string> ratio_names() {
  std::vector<std::string> names;
  for (const SizePresetRow& row : image_size_presets()) names.push_back(row.label);
  return names;
}

}  // namespace

void MainWindowControls::_build_generation_parameters() {
  ProductImageApp& app = self();
  tk::Interp& in = app.interp();

  params_row_frame =
      std::make_unique<tk::TtkFrame>(editor_page->settings(), tk::Options{{"-height", 420}});
  params_row_frame->grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 12}, {"-pady", 6}});
  // With propagation on, the frame takes its size from the widgets gridded in it, which then
  // overrides the height of 420 given above.
  params_row_frame->grid_propagate(true);
  params_row_frame->grid_columnconfigure(0, {{"-weight", 1}});
  params_row_frame->grid_columnconfigure(1, {{"-weight", 1}});
  params_row_frame->grid_rowconfigure(0, {{"-weight", 1}});

  image_params_frame =
      std::make_unique<tk::Labelframe>(*params_row_frame, tk::Options{{"-text", "生成参数"}});
  image_params_frame->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", pad_pair(0, 6)}});
  image_params_frame->grid_columnconfigure(1, {{"-weight", 1}});

  const auto text = [&in](const std::string& value) {
    return std::make_unique<tk::StringVar>(in, value);
  };
  group_mode_var = text("自动识别");
  // Not computed from ratio and level while building, so the start values of these three variables
  // have to be changed together.
  size_var = text("1024x1024");
  image_ratio_var = text("1:1 · 方");
  image_size_level_var = text("1K");
  quality_var = text("high");
  format_var = text("jpg");
  image_background_var = text("正常");
  storage_mode_var = text("总文件夹");
  // front() needs a list with at least one entry; an empty one would be undefined behaviour.
  art_style_var = text(ART_STYLE_OPTIONS.front());
  artist_style_var = text(ARTIST_STYLE_OPTIONS.front());
  pattern_layout_var = text("无");
  ornament_pattern_var = text("无");
  similarity_var = text("无");
  // Pointers to the shared lists, not copies: the lists must outlive these controls.
  art_style_options = &ART_STYLE_OPTIONS;
  artist_style_options = &ARTIST_STYLE_OPTIONS;
  pattern_layout_options = &PATTERN_LAYOUT_OPTIONS;
  ornament_pattern_options = &ORNAMENT_PATTERN_OPTIONS;
  max_refs_var = std::make_unique<tk::IntVar>(in, 3);
  timeout_var = std::make_unique<tk::IntVar>(in, 1800);
  retries_var = std::make_unique<tk::IntVar>(in, 1);
  delay_var = std::make_unique<tk::DoubleVar>(in, 1.0);
  concurrency_var = std::make_unique<tk::IntVar>(in, 5);
  prompt_mode_var = text("每组跑全部提示词");
  output_language_var = text("English");
  prompt_source_mode_var = text(std::string(DEFAULT_PROMPT_SOURCE_MODE));
  builtin_generation_mode_var = text(std::string(DEFAULT_BUILTIN_GENERATION_MODE));
  builtin_style_var = text(std::string(DEFAULT_BUILTIN_STYLE));
  builtin_framework_var = text("常用极简风格");
  builtin_prompt_kind_var = text(std::string(DEFAULT_BUILTIN_PROMPT_KIND));
  builtin_prompt_count_var = std::make_unique<tk::IntVar>(in, 6);
  builtin_product_name_var = text("");
  builtin_product_size_var = text("");
  builtin_product_length_var = text("");
  builtin_product_width_var = text("");
  builtin_product_height_var = text("");
  pet_outfit_requirement_var = text("");
  hot_element_text_var = text("");
  ref_mode_var = text("单参考图");

  tk::Labelframe& frame = *image_params_frame;
  const FormGrid form{frame, 6};
  const auto combo = [](tk::Widget& parent, const tk::StringVar& var,
                        const std::vector<std::string>& values, tk::Options extra = {}) {
    return make_choice_box(parent, var, values_of(values), std::move(extra));
  };

  form.caption(0, "产品分组方式");
  group_mode_box =
      combo(frame, *group_mode_var,
            {"自动识别", "每张图片一个产品", "每个子文件夹一组产品", "递归扫描全部图片"});
  group_mode_box->grid(form.cell(0, "ew"));

  form.caption(1, "提示词分配模式");
  prompt_mode_box = combo(frame, *prompt_mode_var, {"每组跑全部提示词", "按顺序分配提示词"});
  prompt_mode_box->grid(form.cell(1, "ew"));

  form.caption(2, "图片尺寸");
  image_ratio_box = combo(frame, *image_ratio_var, ratio_names());
  image_ratio_box->grid(form.cell(2, "ew"));
  // The event comes from a choice in the box, not from a write to the variable. Code that sets
  // image_ratio_var or image_size_level_var itself has to call _update_linked_image_size()
  // afterwards.
  image_ratio_box->bind("<<ComboboxSelected>>", [this] { _update_linked_image_size(); });

  form.caption(3, "分辨率级别");
  resolution_frame = std::make_unique<tk::TtkFrame>(frame);
  resolution_frame->grid(form.cell(3, "ew"));
  resolution_frame->grid_columnconfigure(0, {{"-weight", 1}});
  std::vector<std::string> levels(IMAGE_SIZE_LEVELS.begin(), IMAGE_SIZE_LEVELS.end());
  image_size_level_box = combo(*resolution_frame, *image_size_level_var, levels, {{"-width", 8}});
  image_size_level_box->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}});
  image_size_level_box->bind("<<ComboboxSelected>>", [this] { _update_linked_image_size(); });
  // Tied to size_var by name, so setting that variable is enough to refresh the text shown beside
  // the level.
  image_pixel_size_label = std::make_unique<tk::TtkLabel>(
      *resolution_frame, tk::Options{{"-textvariable", size_var->name()},
                                     {"-foreground", std::string(UI_TEXT_MUTED)}});
  image_pixel_size_label->grid({{"-row", 0}, {"-column", 1}, {"-padx", pad_pair(8, 0)}});

  form.caption(4, "质量");
  quality_box = combo(frame, *quality_var, {"low", "medium", "high"});
  quality_box->grid(form.cell(4, "ew"));

  form.caption(5, "格式 / 背景");
  format_background_frame = std::make_unique<tk::TtkFrame>(frame);
  format_background_frame->grid(form.cell(5, "ew"));
  format_background_frame->grid_columnconfigure(0, {{"-weight", 1}});
  format_background_frame->grid_columnconfigure(1, {{"-weight", 1}});
  image_format_box =
      combo(*format_background_frame, *format_var, {"png", "jpg", "jpeg", "webp"}, {{"-width", 8}});
  image_format_box->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", pad_pair(0, 4)}});
  image_background_box = combo(*format_background_frame, *image_background_var,
                               {"透明背景", "正常", "自动"}, {{"-width", 10}});
  image_background_box->grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", pad_pair(4, 0)}});
  // A trace instead of a box event, so a background set by code also locks or frees the format
  // box. It does not run for the start value, which was set before the trace was added.
  image_background_var->trace_write([this] { _update_image_background_controls(); });

  form.caption(6, "参考图模式");
  ref_mode_box = combo(frame, *ref_mode_var, {"单参考图", "多参考图"});
  ref_mode_box->grid(form.cell(6, "ew"));
  ref_mode_box->bind("<<ComboboxSelected>>", [this] { _update_prompt_source_ui(); });

  form.caption(7, "每组最多参考图");
  // The range limits the arrows only; typed text reaches the variable unchecked, so a reader may
  // meet a number outside 1 to 9 or no number at all.
  max_refs_spin = std::make_unique<tk::TtkSpinbox>(
      frame,
      tk::Options{
          {"-from", 1}, {"-to", 9}, {"-textvariable", max_refs_var->name()}, {"-width", 12}});
  max_refs_spin->grid(form.cell(7, "w"));

  struct NumericRow {
    const char* caption;
    tk::IntVar* var;
    int low;
    int high;
    int row;
  };
  // A further numeric setting needs a line in this list and a member to take its box.
  for (const NumericRow& row : {NumericRow{"并发任务数", concurrency_var.get(), 1, 20, 8}}) {
    form.caption(row.row, row.caption);
    auto spin =
        std::make_unique<tk::TtkSpinbox>(frame, tk::Options{{"-from", row.low},
                                                            {"-to", row.high},
                                                            {"-textvariable", row.var->name()},
                                                            {"-width", 12}});
    spin->grid(form.cell(row.row, "w"));
    // The member takes over the box; one that is not moved out is destroyed at the end of the
    // pass.
    if (row.var == concurrency_var.get()) concurrency_spin = std::move(spin);
  }
  // Row 9 lies below the last used row, 8, and takes the spare height, so the rows above stay
  // together at the top. A new row 9 would need this moved down.
  frame.grid_rowconfigure(9, {{"-weight", 1}});
}

void MainWindowControls::_update_linked_image_size() {
  if (!image_ratio_var || !image_size_level_var || !size_var) return;
  std::string ratio = strip(image_ratio_var->get());
  // Blank text falls back to the start value for the lookup only; the box itself stays blank. A
  // blank ratio with level 2K is looked up as "1:1 · 方" and 2K.
  if (ratio.empty()) ratio = "1:1 · 方";
  std::string level = strip(image_size_level_var->get());
  if (level.empty()) level = "1K";
  size_var->set(selected_image_pixel_size(ratio, level));
}

// JPEG cannot store transparency, so a transparent background forces png and locks the format
// boxes. From jpg the format becomes png, and webp is replaced as well.
void MainWindowControls::_update_image_background_controls() {
  if (!image_background_var || !format_var) return;
  if (normalize_image_background(image_background_var->get()) == "transparent") {
    // Written only when it differs, so an existing png, in whatever case, causes no needless
    // write.
    if (to_lower(strip(format_var->get())) != "png") format_var->set("png");
    if (image_format_box) _set_widget_state(image_format_box.get(), "disabled");
    // A second format box that may be absent; it is held by plain pointer and has to follow the
    // same lock.
    if (task_format_box != nullptr) _set_widget_state(task_format_box, "disabled");
    return;
  }
  if (image_format_box) {
    // "readonly" allows a choice from the list but no typing. The format stays png after the lock
    // ends; the earlier choice is not remembered.
    _set_widget_state(image_format_box.get(), "readonly");
    if (task_format_box != nullptr) _set_widget_state(task_format_box, "readonly");
  }
}

}  // namespace velmar
