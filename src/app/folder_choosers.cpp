#include <filesystem>
#include <system_error>

#include "app/product_image_app.h"
#include "base/errors.h"
#include "base/text.h"
#include "platform/shell_open.h"
#include "tk/dialogs.h"

// The folder choosers of the three folder rows and the opening of the output folder.

namespace velmar {

namespace {

/// The folder the user chose in the chooser titled `title`, or none when cancelled.
std::optional<std::string> chosen_folder(tk::Widget& owner, const std::string& title) {
  std::optional<std::string> chosen = tk::dialogs().choose_directory(&owner, title, "");
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen;
}

}  // namespace

void ProductImageApp::choose_input_dir() {
  if (auto folder = chosen_folder(*this, "选择产品图片输入文件夹"))
    main_window_->vars().input_dir_var.set(*folder);
}

void ProductImageApp::choose_output_dir() {
  if (auto folder = chosen_folder(*this, "选择生成图片输出文件夹"))
    main_window_->vars().output_dir_var.set(*folder);
}

void ProductImageApp::choose_reference_dir() {
  auto folder = chosen_folder(*this, "选择固定参考图文件夹");
  if (!folder) return;
  // A style reference taken over from the task page gives way to the chosen folder.
  tertiary_style_reference_path.clear();
  main_window_->vars().reference_dir_var.set(*folder);
  main_window_->update_prompt_summary(main_window_rule_inputs());
}

void ProductImageApp::open_output_dir() {
  const std::string text = strip(main_window_->vars().output_dir_var.get());
  if (text.empty()) return;
  const std::filesystem::path folder = std::filesystem::absolute(text).lexically_normal();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    throw Error("无法创建输出文件夹：" + folder.string() +
                (error ? "（" + error.message() + "）" : "（同名文件已存在）"));
  }
  // The opener's own outcome is not reported.
  if (shell_open_) {
    shell_open_(folder);
  } else {
    platform::shell_open(folder);
  }
}

void ProductImageApp::_wire_material_actions() {
  MainWindowPanels& p = main_window_->panels();
  p.materials().input_dir_btn().set_action([this] { choose_input_dir(); });
  p.materials().output_dir_btn().set_action([this] { choose_output_dir(); });
  p.materials().open_output_btn().set_action([this] { open_output_dir(); });
  p.materials().reference_dir_btn().set_action([this] { choose_reference_dir(); });
  p.prompt_source().view_products_btn().set_action([this] { preview_groups(); });
  p.prompt_source().preview_group_btn().set_action([this] { open_group_preview(); });
  p.prompt_source().manual_prompt_btn().set_action([this] { edit_prompt_dialog(); });
}

}  // namespace velmar
