#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/theme_palette.h"
#include "tk/widget.h"

namespace velmar {

/// The texts of the editors as saved: each trimmed of white space at both ends (the
/// ideographic space included; line breaks inside stay), at most the first ten, padded
/// with empty texts to ten.
std::vector<std::string> saved_prompt_texts(const std::vector<std::string>& editor_texts);

/// The window "编辑10个图片提示词": ten labelled text views in a scrolled list, followed
/// by the buttons "保存提示词" and "关闭". Modeless; several may be open.
class PromptEditorDialog : public tk::Toplevel {
 public:
  /// An empty child window of `parent`; the caller prepares it, then builds the list.
  explicit PromptEditorDialog(tk::Widget& parent);
  /// Builds the list from `prompts` (the first ten; missing ones give empty editors), in
  /// the colours of `palette` and the insertion colour of `ui_theme`.
  void build(const std::vector<std::string>& prompts, const Palette& palette,
             const std::string& ui_theme);

  /// The current text of every editor, first to last, each without the text view's
  /// final line break.
  std::vector<std::string> editor_texts();
  /// Scrolls the list one unit against the wheel's direction; ends the event.
  tk::EventResult scroll_prompt_editor(const tk::Event& event);

  std::unique_ptr<tk::TtkFrame> outer;
  std::unique_ptr<tk::Canvas> canvas;
  std::unique_ptr<tk::TtkScrollbar> scroll;
  std::unique_ptr<tk::TtkFrame> form;
  int form_window = 0;
  std::vector<std::unique_ptr<tk::Labelframe>> boxes;
  std::vector<std::unique_ptr<tk::Text>> editors;
  std::unique_ptr<tk::TtkFrame> button_row;
  std::unique_ptr<tk::TtkButton> save_btn;
  std::unique_ptr<tk::TtkButton> close_btn;
};

}  // namespace velmar
