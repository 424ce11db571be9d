// The task page's parameter grid: the pairs bound to the application's variables, the
// reference-mode rule and the flow layout.

#include <algorithm>
#include <cmath>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/shell_open.h"
#include "tk/dialogs.h"
#include "visual_workspace/combo_width.h"
#include "visual_workspace/task_page.h"
#include "visual_workspace/task_page_parts.h"
#include "workspace_logic/prompt_store.h"

namespace velmar {
namespace fs = std::filesystem;
using namespace task_page_parts;

// ---------------------------------------------------------------------------------------
// Parameters

std::unique_ptr<tk::Widget> TaskPage::param_combo(const tk::Variable* variable,
                                                  const std::vector<std::string>& values,
                                                  int width) {
  // Every parameter widget is a child of the panel's inner frame, so build_params has to create
  // task_params_panel_ before it calls this. The readonly state stops typing but not code: a write
  // to the bound variable still changes the text shown, even to a value the list lacks.
  return std::make_unique<tk::Combobox>(task_params_panel_->inner(),
                                        tk::Options{{"-textvariable", var_name(variable)},
                                                    {"-values", value_list(values)},
                                                    {"-state", "readonly"},
                                                    {"-style", "PS.Params.TCombobox"},
                                                    {"-font", font(11)},
                                                    {"-width", width}});
}

// The range binds the arrows only. The field itself takes typed text, so a reader of the variable
// must parse and clamp it, as _update_task_reference_mode_state does for max_refs.
std::unique_ptr<tk::Widget> TaskPage::param_spin(const tk::Variable* variable, int from, int to,
                                                 int width) {
  return std::make_unique<tk::TtkSpinbox>(task_params_panel_->inner(),
                                          tk::Options{{"-textvariable", var_name(variable)},
                                                      {"-from", from},
                                                      {"-to", to},
                                                      {"-increment", 1},
                                                      {"-wrap", false},
                                                      {"-style", "PS.Params.TSpinbox"},
                                                      {"-font", font(11)},
                                                      {"-width", width}});
}

std::unique_ptr<tk::Widget> TaskPage::param_entry(const tk::Variable* variable, int width) {
  return std::make_unique<tk::TtkEntry>(
      task_params_panel_->inner(),
      tk::Options{{"-textvariable", var_name(variable)}, {"-width", width}});
}

// Takes ownership of the control and appends the pair without placing it; it stays invisible until
// _layout_task_params gives it a position. The order of the calls is the order on screen within a
// group, and the text doubles as the key param_control looks up, so it must be unique.
void TaskPage::add_param(ParamGroup group, const std::string& text,
                         std::unique_ptr<tk::Widget> control) {
  ParamPair pair;
  pair.text = text;
  pair.label = std::make_unique<tk::TtkLabel>(
      task_params_panel_->inner(), tk::Options{{"-text", text}, {"-style", "PS.Params.TLabel"}});
  pair.control = std::move(control);
  params_.emplace_back(group, std::move(pair));
}

// Linear search by the exact label text. It throws for a label not added yet, which is why
// build_params calls update_format_box only after the "格式" pair exists.
tk::Widget& TaskPage::param_control(const std::string& label) {
  for (auto& [group, pair] : params_)
    if (pair.text == label) return *pair.control;
  throw Error("没有这个参数：" + label);
}

// Builds the pairs of all groups once, whatever the current entry is. Changing the entry later
// only changes which groups _layout_task_params places, so values and bindings survive being
// hidden.
void TaskPage::build_params() {
  // 164 is only the starting height; the layout replaces it with the height its rows need.
  task_params_panel_ = std::make_unique<RoundedPanel>(*task_left_panel_, 164, "#24292f", "#343b44");
  task_params_panel_->grid({{"-row", 3}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", pad(0, 18)}});
  tk::Frame& frame = task_params_panel_->inner();
  task_params_title_label_ = std::make_unique<tk::TtkLabel>(
      frame, tk::Options{{"-text", "⚙  生成参数"}, {"-style", "PS.ParamsTitle.TLabel"}});
  using G = ParamGroup;
  auto ratio =
      param_combo(vars().image_ratio, box_values(host_.bindings.boxes.image_ratio, kRatios), 10);
  // Tk sends this event for a pick in the list, not for a write to the variable, so a ratio set by
  // code does not run the callback. The host's function is tested when the event arrives and may
  // be empty.
  ratio->bind("<<ComboboxSelected>>", [this] {
    if (host_.update_linked_image_size) host_.update_linked_image_size();
  });
  add_param(G::general, "尺寸", std::move(ratio));
  auto level =
      param_combo(vars().image_size_level,
                  box_values(host_.bindings.boxes.image_size_level, {"1K", "2K", "4K"}), 6);
  level->bind("<<ComboboxSelected>>", [this] {
    if (host_.update_linked_image_size) host_.update_linked_image_size();
  });
  add_param(G::general, "分辨率", std::move(level));
  add_param(G::general, "质量", param_combo(vars().quality, {"low", "medium", "high"}, 7));
  add_param(
      G::general, "背景",
      param_combo(vars().image_background,
                  box_values(host_.bindings.boxes.image_background, {"透明背景", "正常", "自动"}),
                  7));
  add_param(G::general, "格式", param_combo(vars().format, {"png", "jpg", "jpeg", "webp"}, 6));
  add_param(G::general, "并发数", param_spin(vars().concurrency, 1, 20, 5));
  // Built by hand instead of through param_spin because it is tied to the page's own count
  // variable and needs a -command and a typed pointer.
  auto count = std::make_unique<tk::TtkSpinbox>(
      frame, tk::Options{{"-textvariable", task_prompt_count_var.name()},
                         {"-from", 1},
                         {"-to", 999},
                         {"-increment", 1},
                         {"-wrap", false},
                         {"-style", "PS.Params.TSpinbox"},
                         {"-font", font(11)},
                         {"-width", 4}});
  // The arrows run -command, but typing does not; typed digits reach the summary through the write
  // trace set below.
  count->configure({{"-command", count->command([this] { _update_task_prompt_summary(); })}});
  // The raw pointer is taken before the move. It stays good because moving a unique_ptr does not
  // move the widget, which params_ then owns.
  task_prompt_count_spin_ = count.get();
  add_param(G::general, "提示词数量", std::move(count));
  task_prompt_count_var.trace_write([this] { _update_task_prompt_summary(); });
  add_param(G::general, "储存位置",
            param_combo(vars().storage_mode, {"单独文件夹", "总文件夹", "无文件夹"}, 10));
  add_param(G::general, "艺术风格",
            param_combo(vars().art_style, box_values(host_.bindings.boxes.art_style, {"无"}), 14));
  add_param(
      G::general, "艺术家风格",
      param_combo(vars().artist_style, box_values(host_.bindings.boxes.artist_style, {"无"}), 14));
  add_param(G::general, "图案排列",
            param_combo(vars().pattern_layout,
                        box_values(host_.bindings.boxes.pattern_layout, {"无"}), 12));
  add_param(G::general, "装饰纹样",
            param_combo(vars().ornament_pattern,
                        box_values(host_.bindings.boxes.ornament_pattern, {"无"}), 12));
  add_param(G::general, "相似度", param_combo(vars().similarity, {"无", "高", "中", "低"}, 7));
  add_param(G::general, "语言",
            param_combo(vars().output_language,
                        box_values(host_.bindings.boxes.output_language, kLanguages), 10));
  // "多选" is compared literally when cards are selected and painted, so the text of this list
  // cannot be changed here alone.
  auto select_mode = std::make_unique<tk::Combobox>(
      frame, tk::Options{{"-textvariable", task_style_select_mode_var.name()},
                         {"-values", value_list({"单选", "多选"})},
                         {"-state", "readonly"},
                         {"-style", "PS.Params.TCombobox"},
                         {"-font", font(11)},
                         {"-width", 10}});
  select_mode->bind("<<ComboboxSelected>>", [this] { _change_task_style_select_mode(); });
  add_param(G::general, "入口选择", std::move(select_mode));

  auto kind = param_combo(vars().builtin_prompt_kind, {"Amazon A+ 提示词", "轮播图提示词"}, 16);
  // The order matters: the first call may change the count and its upper limit, and the summary
  // then reads that count.
  kind->bind("<<ComboboxSelected>>", [this] {
    _update_one_click_prompt_mode_state();
    _update_task_prompt_summary();
  });
  add_param(G::one_click, "提示词模式", std::move(kind));
  add_param(G::one_click, "产品名字", param_entry(vars().builtin_product_name, 14));
  // One pair whose control is a frame with three letter and entry couples packed side by side, so
  // the layout treats the whole size as a single box.
  auto sizes = std::make_unique<tk::TtkFrame>(frame, tk::Options{{"-style", "PS.Params.TFrame"}});
  const std::pair<const char*, const tk::Variable*> fields[] = {
      {"长", vars().builtin_product_length},
      {"宽", vars().builtin_product_width},
      {"高", vars().builtin_product_height}};
  for (const auto& [letter, variable] : fields) {
    auto label = std::make_unique<tk::TtkLabel>(
        *sizes, tk::Options{{"-text", letter}, {"-style", "PS.Params.TLabel"}});
    label->pack({{"-side", "left"}});
    auto field = std::make_unique<tk::TtkEntry>(
        *sizes, tk::Options{{"-textvariable", var_name(variable)}, {"-width", 5}});
    field->pack({{"-side", "left"}, {"-padx", pad(2, 5)}});
    // params_ will own only the frame, so its children need an owner of their own or they would
    // end with this loop's pass.
    product_size_widgets_.push_back(std::move(label));
    product_size_widgets_.push_back(std::move(field));
  }
  add_param(G::one_click, "产品实物尺寸", std::move(sizes));
  auto ref_mode = param_combo(vars().ref_mode, {"单参考图", "多参考图"}, 10);
  ref_mode->bind("<<ComboboxSelected>>", [this] { _update_task_reference_mode_state(); });
  add_param(G::reference, "参考图模式", std::move(ref_mode));
  auto max_refs = param_spin(vars().max_refs, 2, 9, 5);
  // The cast relies on param_spin making a TtkSpinbox; a different widget there would make it
  // undefined behaviour.
  task_max_refs_spin_ = static_cast<tk::TtkSpinbox*>(max_refs.get());
  add_param(G::reference, "每组参考图", std::move(max_refs));
  add_param(G::custom_full, "产品分组",
            param_combo(
                vars().group_mode,
                {"自动识别", "每张图片一个产品", "每个子文件夹一组产品", "递归扫描全部图片"}, 17));
  add_param(G::pet_outfit, "换装要求", param_entry(vars().pet_outfit_requirement, 28));
  add_param(G::hot_element_text, "增加文字", param_entry(vars().hot_element_text, 28));

  RoundedButtonOptions save;
  save.width = 104;
  save.height = 36;
  save.bg = "#1473e6";
  save.active = "#0d66d0";
  save.radius = 9;
  task_save_btn_ = std::make_unique<RoundedButton>(
      frame, "保存设置",
      [this] {
        if (host_.save_current_settings) host_.save_current_settings();
      },
      save);
  // Added to the panel's existing <Configure> bindings rather than replacing them.
  task_params_panel_->bind(
      "<Configure>", [this](const tk::Event& event) { _schedule_task_params_layout(event.width); },
      tk::BindMode::add);
  // Waits for idle time, when the geometry manager has had a chance to give the frame a real
  // width.
  after_idle([this] { _layout_task_params(); });
  background_var_ = host_.bindings.variables.image_background;
  if (background_var_ != nullptr) {
    // The page removes the trace as it ends, before anything else of it goes.
    background_trace_ = background_var_->trace_write([this] { update_format_box(); });
  }
  // The trace reports later writes only, so the value the variable already holds is applied here.
  update_format_box();
}

// A transparent background needs a format with alpha, so it forces png and locks the box. With jpg
// chosen, picking "透明背景" writes png and disables the box; going back to "正常" unlocks it but leaves
// png, as the earlier format is not remembered.
void TaskPage::update_format_box() {
  tk::Widget& box = param_control("格式");
  if (strip(var_text(vars().image_background)) == "透明背景") {
    if (var_text(vars().format) != "png") set_var(vars().format, "png");
    box.configure({{"-state", "disabled"}});
  } else {
    box.configure({{"-state", "readonly"}});
  }
}

// Gathers a burst of resizes into one layout: each accepted width cancels the waiting job and
// starts 80 ms again. Accepted widths at 0, 50 and 100 ms give one layout at about 180 ms.
void TaskPage::_schedule_task_params_layout(int width) {
  if (width <= 0) width = task_params_panel_->winfo_width();
  // The layout changes the panel's height, which raises <Configure> again. Asking with the last
  // recorded width lets such an event be turned away instead of booking layouts without end.
  if (!params_width_schedules(width, task_params_layout_width)) return;
  task_params_layout_width = width;
  if (task_params_layout_job) after_cancel(*task_params_layout_job);
  task_params_layout_job = after(80, [this] { _layout_task_params(); });
}

void TaskPage::_layout_task_params() {
  // The job that led here has fired, so its id is dropped before a later resize could try to
  // cancel it.
  task_params_layout_job.reset();
  tk::Frame& frame = task_params_panel_->inner();
  // Pending geometry work is finished first; otherwise the widths read below could be stale.
  interp().update_idletasks();
  const int available = frame.winfo_width();
  // An unmapped frame reports a width of 1. Leaving here keeps the earlier placement, since
  // nothing has been taken off yet.
  if (available < kParamsMinWidth) return;
  // Each box as wide as its longest value, whatever the entry's lists hold now.
  widen_combo_boxes_below(interp(), frame.path());
  task_params_title_label_->place({{"-x", 0}, {"-y", 0}});
  std::string key;
  try {
    // With no usable entry the key stays empty and visible_param_groups decides from that, so a
    // layout run by a timer does not fail.
    key = task_category_key(entry());
  } catch (const Error&) {
    key.clear();
  }
  const std::vector<ParamGroup> groups = visible_param_groups(key, _is_hot_element_redraw());
  // Everything is taken off first, so pairs of a group that is no longer wanted do not linger.
  for (auto& [group, pair] : params_) {
    pair.label->place_forget();
    pair.control->place_forget();
  }
  // The order of the groups comes first, then the order of add_param. For general followed by
  // reference, "入口选择" is followed by "参考图模式" and "每组参考图". The pointers hold because params_ does
  // not change during the layout.
  std::vector<ParamPair*> visible;
  for (const ParamGroup wanted : groups)
    for (auto& [group, pair] : params_)
      if (group == wanted) visible.push_back(&pair);
  // Measured after the boxes were widened. Sizes, visible and placement->pairs share one index, so
  // no pair may be skipped in any of them.
  std::vector<PairSize> sizes;
  for (ParamPair* pair : visible)
    sizes.push_back({{pair->label->winfo_reqwidth(), pair->label->winfo_reqheight()},
                     {pair->control->winfo_reqwidth(), pair->control->winfo_reqheight()}});
  const std::optional<ParamsPlacement> placement =
      layout_params(available, task_params_title_label_->winfo_reqheight(), sizes,
                    {task_save_btn_->winfo_reqwidth(), task_save_btn_->winfo_reqheight()},
                    task_params_panel_->inset_y());
  if (!placement) return;
  placed_param_labels_.clear();
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const auto& [label, control] = placement->pairs[i];
    visible[i]->label->place({{"-x", label.x}, {"-y", label.y}});
    visible[i]->control->place({{"-x", control.x}, {"-y", control.y}});
    placed_param_labels_.push_back(visible[i]->text);
  }
  task_save_btn_->place({{"-x", placement->save_button.x}, {"-y", placement->save_button.y}});
  // Widgets managed by place do not stretch their parent, so the panel must be told its height.
  task_params_panel_->configure({{"-height", placement->panel_height}});
  after_idle([this] { _update_task_scrollregion(); });
}

// Clamps the group size for many references and pins it to 1 for a single one. In "多参考图" mode "12"
// becomes 9 and text that is no number becomes 3. After a spell in single mode the stored "1"
// comes back as 2, not as the earlier number.
void TaskPage::_update_task_reference_mode_state() {
  if (task_max_refs_spin_ == nullptr) return;
  if (strip(var_text(vars().ref_mode)) == "多参考图") {
    const long long value = read_count(var_text(vars().max_refs)).value_or(3);
    set_var(vars().max_refs, std::to_string(std::clamp(value, 2LL, 9LL)));
    task_max_refs_spin_->configure({{"-state", "normal"}});
  } else {
    // 1 lies below the spinbox's own range of 2 to 9, which is why the box is disabled along with
    // it.
    set_var(vars().max_refs, "1");
    task_max_refs_spin_->configure({{"-state", "disabled"}});
  }
}

}  // namespace velmar
