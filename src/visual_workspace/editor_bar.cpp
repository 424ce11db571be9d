// The editor page's top bar and the title writer's page slot of the workspace.

#include "visual_workspace/visual_workspace.h"

namespace velmar {

void VisualWorkspace::build_editor_bar() {
  editor_bar = std::make_unique<tk::TtkFrame>(app_.editor, tk::Options{{"-padding", 8}});
  editor_bar->grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "ew"}});
  const RoundedButtonOptions back = back_button_options();
  editor_back_btn = std::make_unique<RoundedButton>(
      *editor_bar, "← 返回上级目录", [this] { return_from_editor(); }, back);
  editor_back_btn->pack({{"-side", "left"}});
  method_label = std::make_unique<tk::TtkLabel>(
      *editor_bar, tk::Options{{"-text", "配置任务"},
                               {"-font", tk::Value::list({"Microsoft YaHei UI", 16, "bold"})}});
  method_label->pack({{"-side", "left"}, {"-padx", 20}});
}

tk::Widget& VisualWorkspace::title_writer_slot() {
  tk::Widget& slot = page(kTitleWriter);
  for (const std::string& child : slot.winfo_children()) interp().call({"destroy", child});
  // The page fills the body like the other pages: the empty frame's margins go.
  slot.configure({{"-padding", 0}});
  slot.grid_rowconfigure(0, {{"-weight", 1}});
  slot.grid_rowconfigure(1, {{"-weight", 0}});
  return slot;
}

void VisualWorkspace::attach_title_writer(std::function<void()> reload_models,
                                          std::function<void(bool light)> apply_theme) {
  title_writer_reload_ = std::move(reload_models);
  title_writer_theme_ = std::move(apply_theme);
}

}  // namespace velmar
