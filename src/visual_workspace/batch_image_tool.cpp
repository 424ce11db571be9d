/*
 * Builds a page of two screens that share one grid cell, and switches between them by taking one
 * out and putting the other back. The buttons on the screens call the two show methods. Colours
 * start as the dark ones and change when `apply_theme` is called, which has to reach each frame,
 * label and button by itself.
 */
#include "visual_workspace/batch_image_tool.h"

#include "workspace_logic/workspace_palette.h"

namespace velmar {

namespace {

tk::Value title_font() { return tk::Value::list({"Microsoft YaHei UI", 20, "bold"}); }

}  // namespace

BatchImageTool::BatchImageTool(tk::Widget& master)
    : tk::Frame(master, {{"-background", workspace_palette(false).background}}),
      home_(*this, {{"-background", workspace_palette(false).background}}),
      home_title_(home_, {{"-text", "批量图片重命名"},
                          {"-background", workspace_palette(false).background},
                          {"-foreground", "#e8e8e8"},
                          {"-font", title_font()}}),
      task_(*this, {{"-background", workspace_palette(false).background}}),
      reason_(task_, {{"-text", "尚未提供图片重命名、格式转换和尺寸调整，暂不能开始。"},
                      {"-background", workspace_palette(false).background},
                      {"-foreground", "#929aa3"}}) {
  grid_columnconfigure(0, {{"-weight", 1}});
  // Gives the shared cell all the spare room, so either screen fills the page.
  grid_rowconfigure(0, {{"-weight", 1}});
  home_title_.pack({{"-anchor", "w"}, {"-padx", 16}, {"-pady", 16}});
  open_btn_ =
      std::make_unique<RoundedButton>(home_, "新建处理任务", [this] { show_task_screen(); });
  open_btn_->pack({{"-anchor", "w"}, {"-padx", 16}});
  back_btn_ = std::make_unique<RoundedButton>(task_, "← 返回", [this] { show_home_screen(); });
  back_btn_->pack({{"-anchor", "w"}, {"-padx", 16}, {"-pady", 16}});
  // The empty action belongs to the disabled state set next; enabling the button alone would start
  // nothing.
  start_btn_ = std::make_unique<RoundedButton>(task_, "开始处理", [] {});
  start_btn_->set_enabled(false);
  start_btn_->pack({{"-anchor", "w"}, {"-padx", 16}});
  reason_.pack({{"-anchor", "w"}, {"-padx", 16}, {"-pady", 8}});
  // Both screens are gridded once with their options. `grid_remove` remembers them, so a later
  // `grid()` without arguments puts a screen back in the same place.
  home_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  task_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  // Until this call both screens occupy the cell.
  show_home_screen();
}

void BatchImageTool::show_home_screen() {
  task_.grid_remove();
  home_.grid();
}

void BatchImageTool::show_task_screen() {
  home_.grid_remove();
  task_.grid();
}

void BatchImageTool::apply_theme(bool light) {
  const std::string bg = workspace_palette(light).background;
  for (tk::Widget* frame : std::initializer_list<tk::Widget*>{this, &home_, &task_})
    frame->configure({{"-background", bg}});
  home_title_.configure({{"-background", bg}, {"-foreground", light ? "#202020" : "#e8e8e8"}});
  reason_.configure({{"-background", bg}, {"-foreground", light ? "#68717a" : "#929aa3"}});
  const std::string normal = light ? "#e1e6eb" : "#353a40";
  const std::string active = light ? "#cfd6dd" : "#484f57";
  const std::string fg = light ? "#20252b" : "#ffffff";
  const std::string disabled = light ? "#d4d9de" : "#303030";
  for (RoundedButton* button : {open_btn_.get(), back_btn_.get()})
    button->set_palette(normal, active, bg, fg);
  // The start button keeps its blue in both themes; just the backdrop and the disabled colour
  // follow the theme. The disabled one is what shows while the button is off.
  start_btn_->set_palette("#1473e6", "#0d66d0", bg, std::string("#ffffff"), std::nullopt, disabled);
}

}  // namespace velmar
