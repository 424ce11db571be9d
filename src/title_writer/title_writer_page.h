#pragma once

// The title writer page: two folder cards, the prompt panel with its floating editor, the
// title settings, the start and stop buttons with the status line and progress bar, and
// the log "任务列表". The start runs one title run (titles::_run) on a program thread of
// its own; the run reaches the page only through posts on the application's UI queue,
// which are dropped once the page is gone. Everything else runs on the event-loop thread.
//
// The workspace builds the page once in its page slot, calls reload_models() each time it
// shows the page, and apply_theme(ui_theme == "light") at every restyle.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "rounded_widgets/rounded_button.h"
#include "rounded_widgets/rounded_panel.h"
#include "runs/worker_slot.h"
#include "title_writer/auto_scrollbar.h"
#include "title_writer/folder_card.h"
#include "title_writer/title_writer_app.h"
#include "titles/model_file.h"
#include "titles/page_rules.h"
#include "titles/title_run.h"
#include "tk/event.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar {

/// The floating prompt editor: a borderless window beside the prompt panel whose text
/// is copied into the page's prompt box at every key release.
class PromptPopup : public tk::Toplevel {
 public:
  PromptPopup(tk::Widget& owner, bool light);
  tk::Frame& surface() { return surface_; }
  tk::Label& heading() { return heading_; }
  tk::Text& editor() { return editor_; }
  tk::TtkScrollbar& scroll() { return scroll_; }

 private:
  tk::Frame surface_;
  tk::Label heading_;
  tk::Frame area_;
  tk::Text editor_;
  tk::TtkScrollbar scroll_;
};

/// Where the title writer's action row puts its parts: everything on one line; the
/// progress bar on a line below the buttons and the status; or the status on a line of its
/// own under the buttons and the bar under it.
enum class ActionRowLayout { one_line, bar_below, status_below };

/// The layout of an action row `row_width` px wide (its padding included) for buttons
/// needing `buttons` px together, a status text `status` px long on one line and a bar of
/// `bar_length` px: the first of the three that holds them whole; `status_below` when none
/// does.
ActionRowLayout action_row_layout(int row_width, int buttons, int status, int bar_length);

/// The page (see the file comment).
class TitleWriterPage : public tk::Frame {
 public:
  /// Builds the page in `master` with the dark colours, loads the title models and the
  /// built-in prompts, picks the default model and adds its four application-wide bindings.
  /// A per-user title model folder that cannot be made is logged; only the program folder
  /// is read then.
  TitleWriterPage(tk::Widget& master, TitleWriterApp& app, TitleWriterSettings settings);
  /// Stops a run in progress (it ends after the request in flight) and drops its posts.
  ~TitleWriterPage() override;

  // ---- what the start button, the stop button and the workspace call ----

  /// Checks the inputs (refusing with a message box "提示" at the first problem), lists
  /// the images, takes the run's snapshot and starts the run's thread.
  void start();
  /// Sets the stop event and shows "正在停止，已提交的当前图片处理完后结束。".
  void stop();
  /// Reloads the models and the built-in prompts and refills the model box; the chosen
  /// model stays when it is still listed, else the default model is chosen.
  void reload_models();
  /// Recolours the page for the light or the dark theme.
  void apply_theme(bool light);
  /// Appends one line to the log; callable from any thread while the page lives.
  void _append(const std::string& text);
  /// Appends one line to the log now; event-loop thread only (a run's posts use it, so
  /// that its log lines and its other posts keep the order the run made them in).
  void append_now(const std::string& text);

  // ---- the prompt source and the floating editor ----
  void _change_system_prompt();
  void _show_prompt_popup();
  void _close_prompt_popup();
  tk::EventResult _dismiss_prompt_popup_on_click(const tk::Event& event);
  /// Whether the widget at path `widget` is `ancestor` or lies below it.
  static bool _inside(const std::string& widget, const std::string& ancestor);

  // ---- scrolling ----
  void _resize_left_canvas(const tk::Event& event);
  void _update_left_scroll();
  tk::EventResult _scroll_left(const tk::Event& event);
  /// Scroll the title page from any blank area, panel or input control (over a combo or
  /// spin box of the left column too: it never steps there).
  tk::EventResult _route_page_mousewheel(const tk::Event& event);
  /// Use the prompt's scrollbar only while it has somewhere to move.
  tk::EventResult _scroll_prompt_or_page(const tk::Event& event);

  // ---- folder cards ----
  void _choose_input();
  void _choose_output();
  void _open_folder(const std::string& value);

  // ---- state, for the workspace and the tests ----
  const std::vector<titles::TitleModelConfig>& models() const { return models_; }
  const titles::TitlePrompts& builtin_title_prompts() const { return builtin_title_prompts_; }
  const std::string& bg() const { return bg_; }
  const std::string& custom_prompt_buffer() const { return custom_prompt_buffer_; }
  /// Whether the thread of the last run started is still running.
  bool worker_alive() const { return worker_.alive(); }
  /// The handle of the last run's thread (null before the first run); it outlives the page.
  std::shared_ptr<runs::WorkerLiveness> worker_handle() const { return worker_.current(); }
  bool stop_requested() const { return stop_event_->is_set(); }
  PromptPopup* prompt_popup();

  tk::StringVar& input_var() { return input_var_; }
  tk::StringVar& output_var() { return output_var_; }
  tk::StringVar& platform_var() { return platform_var_; }
  tk::StringVar& system_prompt_var() { return system_prompt_var_; }
  tk::StringVar& prompt_language_var() { return prompt_language_var_; }
  tk::StringVar& prefix_var() { return prefix_var_; }
  tk::StringVar& suffix_var() { return suffix_var_; }
  tk::StringVar& product_name_var() { return product_name_var_; }
  tk::StringVar& model_var() { return model_var_; }
  tk::BooleanVar& excel_var() { return excel_var_; }
  tk::BooleanVar& rename_var() { return rename_var_; }
  tk::StringVar& status_var() { return status_var_; }

  tk::Frame& header() { return header_; }
  tk::Canvas& left_canvas() { return left_canvas_; }
  AutoScrollbar& left_scroll() { return left_scroll_; }
  tk::Frame& left() { return left_; }
  int left_window() const { return left_window_; }
  tk::Frame& folders() { return folders_; }
  FolderCard& input_card() { return input_card_; }
  FolderCard& output_card() { return output_card_; }
  RoundedPanel& prompt_panel() { return prompt_panel_; }
  tk::Frame& prompt_options() { return prompt_options_; }
  tk::Combobox& system_prompt_box() { return system_prompt_box_; }
  tk::Combobox& prompt_language_box() { return prompt_language_box_; }
  tk::Entry& product_name_entry() { return product_name_entry_; }
  tk::Frame& prompt_wrap() { return prompt_wrap_; }
  tk::Text& prompt() { return prompt_; }
  AutoScrollbar& prompt_scroll() { return prompt_scroll_; }
  RoundedPanel& settings_panel() { return settings_panel_; }
  tk::Combobox& platform_box() { return platform_box_; }
  tk::Combobox& model_box() { return model_box_; }
  tk::Entry& prefix_entry() { return prefix_entry_; }
  tk::Entry& suffix_entry() { return suffix_entry_; }
  tk::Label& output_label() { return output_label_; }
  tk::Checkbutton& excel_check() { return excel_check_; }
  tk::Checkbutton& rename_check() { return rename_check_; }
  tk::Frame& action() { return action_; }
  RoundedButton& start_btn() { return start_btn_; }
  RoundedButton& stop_btn() { return stop_btn_; }
  tk::Label& status_label() { return status_label_; }
  tk::Progressbar& progress() { return progress_; }
  RoundedPanel& log_frame() { return log_frame_; }
  tk::Text& log() { return log_; }
  AutoScrollbar& log_scroll() { return log_scroll_; }
  /// The folder cards in the order the theme recolours them.
  const std::vector<FolderCard*>& _theme_widgets() const { return theme_widgets_; }

 private:
  /// Closes the floating editor whenever the page, or the frame that holds it, is hidden.
  void close_prompt_popup_when_hidden();
  void _build();
  void _setting_label(tk::Label& label, int row, int column);
  /// Lays the three option pairs of the prompt panel (system prompt, language, product
  /// name) in one line while it fits the panel, else in as many lines as needed, in order.
  void _wrap_prompt_options();
  /// Puts the two folder cards side by side while each has room for its buttons, else
  /// the output card under the input card.
  void _stack_folders();
  /// Puts the right-hand settings (model, suffix, renamed copies) under the left-hand ones
  /// while the settings panel is narrower than both columns side by side.
  void _stack_settings();
  bool settings_stacked_ = false;
  int settings_side_by_side_width_ = 0;
  /// Shortens the prompt panel (down to a least height) while the left column is taller
  /// than its visible part, so that the start row stays in view.
  void _fit_prompt_panel();
  /// Makes the column as wide as the canvas of `canvas_width` pixels less the scroll bar
  /// while that shows.
  void _fit_left_width(int canvas_width);
  /// Lays the action row out as `action_row_layout` says for its width and the status text
  /// shown; a status on its own line is shown in the lines it takes at the row's inner
  /// width, from the left, each as full as it can be.
  void _wrap_action_row();
  /// The action row's top and bottom in the left column, as laid out now.
  std::pair<int, int> action_row_span();
  /// Whether the action row, where the last scroll-region pass found it, lay whole in view.
  bool action_row_was_in_view();
  /// Scrolls the left column down just far enough for the action row's bottom to show.
  void keep_action_row_bottom_in_view();
  /// Where the last scroll-region pass found the action row; none before the column's first
  /// layout.
  std::optional<std::pair<int, int>> action_span_;
  ActionRowLayout action_layout_ = ActionRowLayout::one_line;
  int status_wrap_ = 0;
  void load_models();
  bool light_theme();
  std::string prompt_text();
  void place_popup();
  bool inside_page(const std::string& widget);
  /// Gives every widget of the left column the page's wheel ahead of its class's: over a
  /// combo or spin box the wheel scrolls the column (or does nothing at its ends) and never
  /// changes the box, which changes by click and keys only.
  void bind_column_wheel();
  void style_title_combobox(const TitlePagePalette& palette);

  TitleWriterApp& app_;
  /// The page's road onto the application's UI queue. Any thread posts through it; the page
  /// closes it when it ends, so a run that outlives the page (or the window whose queue it
  /// is) posts nothing more, and a call queued before that is skipped.
  std::unique_ptr<tk::UiRoad> road_;
  TitleWriterSettings settings_;
  std::string bg_ = "#1b1b1b";
  std::shared_ptr<StopEvent> stop_event_ = std::make_shared<StopEvent>();
  /// The thread of the last run; empty before the first run.
  runs::WorkerSlot worker_;
  std::vector<titles::TitleModelConfig> models_;
  titles::TitlePrompts builtin_title_prompts_;
  std::string logged_folder_error_;
  std::unique_ptr<PromptPopup> prompt_popup_;
  std::vector<FolderCard*> theme_widgets_;

  tk::StringVar input_var_;
  tk::StringVar output_var_;
  tk::StringVar platform_var_;
  tk::StringVar system_prompt_var_;
  tk::StringVar prompt_language_var_;
  tk::StringVar prefix_var_;
  tk::StringVar suffix_var_;
  tk::StringVar product_name_var_;
  std::string custom_prompt_buffer_;
  tk::StringVar model_var_;
  tk::BooleanVar excel_var_;
  tk::BooleanVar rename_var_;
  tk::StringVar status_var_;

  tk::Frame header_;
  tk::Label header_title_;
  tk::Label header_subtitle_;
  tk::Canvas left_canvas_;
  AutoScrollbar left_scroll_;
  tk::Frame left_;
  int left_window_ = 0;
  tk::Frame folders_;
  FolderCard input_card_;
  FolderCard output_card_;
  RoundedPanel prompt_panel_;
  tk::Frame prompt_bar_;
  tk::Label prompt_title_;
  tk::Label prompt_hint_;
  tk::Frame prompt_options_;
  tk::Label system_prompt_label_;
  tk::Combobox system_prompt_box_;
  tk::Label language_label_;
  tk::Combobox prompt_language_box_;
  tk::Label product_name_prompt_label_;
  tk::Entry product_name_entry_;
  tk::Frame prompt_wrap_;
  tk::Text prompt_;
  AutoScrollbar prompt_scroll_;
  RoundedPanel settings_panel_;
  tk::Label platform_label_;
  tk::Combobox platform_box_;
  tk::Label model_label_;
  tk::Combobox model_box_;
  tk::Label prefix_label_;
  tk::Entry prefix_entry_;
  tk::Label suffix_label_;
  tk::Entry suffix_entry_;
  tk::Label output_label_;
  tk::Label params_title_;
  tk::Checkbutton excel_check_;
  tk::Checkbutton rename_check_;
  tk::Frame action_;
  RoundedButton start_btn_;
  RoundedButton stop_btn_;
  tk::Label status_label_;
  tk::Progressbar progress_;
  RoundedPanel log_frame_;
  tk::Frame log_header_;
  tk::Label log_title_;
  tk::Label log_summary_;
  tk::Text log_;
  AutoScrollbar log_scroll_;
};

}  // namespace velmar
