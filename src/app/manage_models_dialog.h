#pragma once

// The model management dialog: the built-in image models of one provider beside the
// user's own model names for it, adding and deleting own names, taking a built-in model
// as the current one and, for the built-in relay, reading the relay's model list. Every
// change of the own names is made at once in the application object's lists and saved
// with the settings. Modeless; several may be open, each bound to the provider it read
// at opening. Event-loop thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "main_window/action_button.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar {

class ProductImageApp;

inline constexpr std::string_view MODEL_NAME_MISSING_TEXT = "请输入模型名称。";
inline constexpr std::string_view MODEL_EXISTS_TEXT = "这个模型已经存在。";
inline constexpr std::string_view MODEL_NOT_SELECTED_TEXT = "请先选择要删除的自定义模型。";

/// `manage_models_dialog`'s window, a child of the main window.
class ManageModelsDialog : public tk::Toplevel {
 private:
  ProductImageApp& app_;
  /// The provider variable trimmed ("中转站" when empty), fixed for the dialog's life.
  std::string provider_;
  /// The new-model text, the current model trimmed at opening.
  tk::StringVar new_model_var_;

 public:
  /// Builds the dialog for the current provider and fills both lists.
  explicit ManageModelsDialog(ProductImageApp& app);

  const std::string& provider() const { return provider_; }

  /// Shows the personal list again, refreshes the main window's model options keeping
  /// the current model and saves the settings (its error reaches the caller).
  void refresh_custom_list();
  /// "新增到列表": appends the trimmed new-model text unless it is empty ("请输入模型名称。")
  /// or already built in or personal ("这个模型已经存在。"), makes it the current model.
  void add_model();
  /// "删除选中自定义模型": removes the selected personal name ("请先选择要删除的自定义模型。"
  /// without a selection); the current model falls back to the provider's default when
  /// it was the removed name. A selection outside the list changes nothing.
  void delete_selected();
  /// "使用选中的内置模型": the selected built-in name becomes the current model and the
  /// dialog closes; nothing without a selection.
  void use_builtin();
  /// "从接口读取模型": the relay read, then `refresh_custom_list` whatever its outcome.
  void read_relay_models();

  tk::TtkLabel intro_label;
  tk::TtkFrame lists_frame;
  tk::TtkLabel builtin_caption;
  tk::TtkLabel custom_caption;
  /// Classic list boxes, single selection, the selection not exported.
  tk::GenericWidget builtin_list;
  tk::GenericWidget custom_list;
  tk::TtkFrame bottom_frame;
  tk::TtkLabel new_model_caption;
  tk::TtkEntry new_model_entry;
  tk::TtkFrame button_row;
  ActionButton add_btn;
  ActionButton delete_btn;
  ActionButton use_builtin_btn;
  /// Only for the relay provider.
  std::optional<ActionButton> relay_btn;
  ActionButton close_btn;

 private:
  /// The first selected position of `list`, if any.
  std::optional<int> selected(tk::Widget& list);
  /// The provider's personal names (made an empty list when missing).
  Json& personal_models();
};

}  // namespace velmar
