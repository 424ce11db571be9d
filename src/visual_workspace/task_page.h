#pragma once

// The image-to-image task page: the page on which the user sets up and runs one playbook
// of the entry catalog. Built once inside the workspace's task page frame, filled anew
// (`populate`) each time a playbook card is opened. Its parameter controls are bound to
// the main window's own window variables; the page keeps only its own state (the style
// selection, the prompt rows and count, the reference folder, the status and progress
// texts). It starts runs through the bridge (task_bridge.h) and the host's run controls.
// Event-loop thread only.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "catalog/tables.h"
#include "images/thumbnail_worker.h"
#include "rounded_widgets/rounded_button.h"
#include "rounded_widgets/rounded_entry.h"
#include "rounded_widgets/rounded_panel.h"
#include "tk/event.h"
#include "tk/timer.h"
#include "tk/ui_queue.h"
#include "tk/variable.h"
#include "tk/widget.h"
#include "visual_workspace/folder_open.h"
#include "visual_workspace/task_page_bindings.h"
#include "visual_workspace/task_preview.h"
#include "workspace_logic/prompt_popup.h"
#include "workspace_logic/run_mirror.h"
#include "workspace_logic/task_bridge.h"
#include "workspace_logic/task_params_layout.h"

namespace velmar {

/// What the task page needs of the application and the workspace around it.
struct TaskPageHost {
  explicit TaskPageHost(tk::Widget& main_window) : root(main_window) {}
  /// The main window (timers, the parent of message boxes).
  tk::Widget& root;
  /// The main window's variables and box value lists the page's controls are bound to.
  TaskPageBindings bindings;
  /// Reloads the entry catalog when its files changed.
  std::function<void()> reload_catalog;
  /// The replaceable tables as they stand after a reload: the catalog's snapshot (never null).
  std::function<catalog::EntryTablesSnapshot()> entry_tables;
  /// The catalog's lookup maps; must outlive the page.
  const catalog::CatalogMaps* maps = nullptr;
  /// The confined entry-image lookup.
  AssetResolver asset_path;
  /// The prompt store file.
  std::function<std::filesystem::path()> saved_prompts_file;
  /// Whether the light theme is in force.
  std::function<bool()> light_theme;
  /// Shows the category page (the back button).
  std::function<void()> show_category;
  /// The application's run controls and settings save.
  std::function<void(bool resume)> start_generation;
  std::function<void()> confirm_resume_generation;
  std::function<void()> toggle_pause_generation;
  std::function<void()> stop_generation;
  std::function<void()> save_current_settings;
  /// Writes the bridge's values into the application's attributes and variables.
  std::function<void(const TaskRunWrites&)> apply_task_run;
  /// Whether a run's worker lives (paused, stopping or not); empty: none does.
  std::function<bool()> run_busy;
  /// The one-click preparation of a prompt and the single built-in prompt.
  std::function<std::string(std::string_view, std::string_view)> prepare_builtin_entry_prompt;
  std::function<std::string(std::string_view)> builtin_single_prompt;
  /// Writes one line to the run log.
  std::function<void(const std::string&)> log_line;
  /// Recomputes the pixel size from the ratio and the resolution level.
  std::function<void()> update_linked_image_size;
  /// The result previews' files, newest last, their revision, and the media preview.
  std::function<std::vector<std::filesystem::path>()> main_preview_paths;
  std::function<std::int64_t()> main_preview_revision;
  std::function<void(const std::filesystem::path&)> open_media_preview;
  /// Decodes the preview's thumbnails on its own threads and keeps them in its cache for the
  /// next redraw; null: nothing is kept or decoded and the cells stay empty.
  std::shared_ptr<ThumbnailWorker> thumbnails = {};
  /// The way to the event loop the finished thumbnails come back on; the page opens a road
  /// of its own onto it, closed when the page ends. Default: nothing comes back.
  tk::UiPoster ui = {};
  /// Starts the file manager on a folder; empty: the platform's own.
  FolderOpener open_folder;
  /// The stamp source of the prompt store's aside names; null: the real clock.
  Clock* clock = nullptr;
};

/// The page wheel's step in units: button 4 −3, button 5 +3; a delta scrolls its size in
/// steps of 120 (at least 1, at most 3 units), upwards for a positive delta; 0 for none.
int task_wheel_units(int button, int delta);

/// Whether a wheel event goes downwards: button 5, or a negative delta.
bool wheel_goes_down(int button, int delta);

/// Whether a text box whose vertical view runs from `first` to `last` keeps a wheel event
/// going `down` (or up): its text does not fit and its view has not reached that end.
bool text_keeps_wheel(double first, double last, bool down);

/// Whether (x, y) lies in the half-open rectangle of `width` × `height` at (left, top).
bool pointer_inside(int x, int y, int left, int top, int width, int height);

/// The task page inside the workspace page frame `page`.
class TaskPage : public tk::TimerOwner {
 public:
  TaskPage(tk::Widget& page, TaskPageHost host);
  ~TaskPage() override;
  TaskPage(const TaskPage&) = delete;
  TaskPage& operator=(const TaskPage&) = delete;

  /// Fills the page for playbook `playbook_index` named `playbook_name` of the category
  /// whose key is `category_key`, looked up after the catalog reload. Returns false, and
  /// changes nothing on the page, when no category has that key any more.
  bool populate(const std::string& category_key, int playbook_index,
                const std::string& playbook_name);

  /// The open entry as the style functions read it (tables as of the last populate).
  TaskEntry entry() const;

  /// Puts the style section, parameters and actions in the rows of the entry kind.
  void _apply_task_section_order(const std::string& category_key);
  /// The flow layout of the parameter panel for the current entry.
  void _layout_task_params();
  /// Arms the layout 80 ms after a qualifying width change of the panel.
  void _schedule_task_params_layout(int width);
  void _update_task_scrollregion();
  /// Scrolls the page (at most 3 units) and snaps to the top at ≤ 0.002; stops the event.
  tk::EventResult _scroll_task_canvas(const tk::Event& event);
  /// Binds the page wheel on `path` and every widget below it.
  void _bind_task_mousewheel(const std::string& path);

  void _select_task_style(int index);
  void _change_task_style_select_mode();
  void _paint_task_style_card(int index, bool hover = false);
  void _layout_task_style_cards(int width);

  tk::Text& _append_task_prompt_row();
  void _add_task_prompt();
  void _delete_task_prompt();
  void _set_prompt_boxes(const std::vector<std::string>& values);
  void _resize_task_prompt_panel();
  /// The text of every row, trimmed, empty ones included.
  std::vector<std::string> _task_custom_prompt_values();
  /// The non-blank trimmed row texts.
  std::vector<std::string> _task_custom_prompts();
  void _save_task_prompts();

  void _update_custom_prompt_state();
  /// The count mode; `restyle_only` sets only the spin box's state (after a theme change).
  void _update_one_click_prompt_mode_state(bool restyle_only = false);
  void _update_task_prompt_summary();
  void _update_task_reference_mode_state();
  /// Whether the open entry is a hot-element redraw (category, playbook or style name).
  bool _is_hot_element_redraw();
  /// The name of the selected style of the open playbook; empty when there is none.
  std::string _selected_style_name();

  /// The start button: the bridge's checks, then the writes and the start.
  void _start_tertiary_generation();
  /// Redraws the result preview when what it shows changed: the tiles of files unchanged
  /// since their thumbnail was kept are placed at once, the others are asked of the
  /// thumbnail worker and placed at their own cells as they come back (a file that cannot be
  /// shown leaves its cell empty). A redraw drops what the one before it still waited for.
  void _render_task_preview();
  /// Arms the redraw 140 ms after the preview area last changed size.
  void _schedule_task_preview();
  /// The photos of the tiles now shown, in the order of their cells.
  const std::vector<tk::PhotoImage>& task_preview_photos() const { return task_preview_photos_; }
  /// The thumbnails of the last redraw still to come back from the worker.
  std::size_t task_preview_pending() const { return preview_requests_.size(); }
  tk::TtkFrame& task_preview_frame() { return *task_preview_frame_; }
  std::optional<tk::TimerId> task_preview_render_job;

  /// Shows a run-state view on the actions row.
  void write_run_bar(const RunMirrorView& view);

  /// The folder choosers of the three cards ("浏览"); a cancelled choice changes nothing.
  void _choose_task_input() { _choose_task_folder(vars().input_dir, "选择图片文件夹"); }
  void _choose_task_output() { _choose_task_folder(vars().output_dir, "选择保存图片文件夹"); }
  void _choose_task_reference() {
    _choose_task_folder(&task_reference_dir_var, "选择参考图文件夹（可选）");
  }
  /// The "打开文件夹" buttons of the output and reference cards.
  void _open_task_output();
  void _open_task_reference();
  /// Asks for a folder and writes it into `variable` (null: the choice goes nowhere).
  void _choose_task_folder(tk::Variable* variable, const std::string& title);
  /// Opens an existing folder by absolute path; otherwise the box "文件夹不存在".
  void _open_task_folder(const std::string& folder, const std::string& missing_text);

  /// Binds the hover highlight on folder card `card` (0 input, 1 output, 2 reference) and
  /// everything inside it.
  void _bind_task_folder_hover(int card);
  /// Paints folder card `card` highlighted or normal for the theme in force.
  void _set_task_folder_hover(int card, bool highlighted);
  /// Highlights the card exactly while the pointer is inside it (right and bottom edges
  /// outside).
  void _refresh_task_folder_hover(int card);
  /// The folder card panels: input, output, reference.
  RoundedPanel& folder_card(int card) { return *folder_cards_[card].panel; }
  RoundedEntry& folder_entry(int card) { return *folder_cards_[card].entry; }

  // ---- the hover popup of a prompt row ----
  /// Arms the popup of row `index` 320 ms from now (nothing when that row's popup is open).
  void _schedule_prompt_popup(int index);
  /// Stops a popup that has not opened yet; an open popup stays open.
  void _schedule_hide_prompt_popup();
  /// Builds, sizes and places the popup of row `index`; nothing when the row is gone.
  void _show_prompt_popup(int index);
  /// Closes the popup and cancels a pending show; harmless when nothing is open.
  void _hide_prompt_popup();
  /// Brings the open popup of row `index` in line with the row's text (nothing when that
  /// row has no popup open); rearms the row's change notice.
  void _sync_prompt_popup_from_row(int index);
  /// Closes the popup for a click on `widget` outside the popup and the row's text.
  void _dismiss_prompt_popup_on_click(const std::string& widget);
  /// Arms the focus check 100 ms from now.
  void _dismiss_prompt_popup_on_deactivate();
  /// Closes the popup when no window of the application holds the focus.
  void _close_prompt_popup_if_app_inactive();
  /// The open popup's window, or null.
  tk::Toplevel* prompt_popup() { return prompt_popup_.get(); }
  std::optional<int> prompt_popup_index() const { return prompt_popup_index_; }
  tk::Text* prompt_popup_editor() { return popup_editor_; }
  std::optional<tk::TimerId> prompt_popup_after;

  /// Recolours the page for the theme, the reference card and the prompt rows included.
  void apply_theme(bool light);

  // ---- state ----
  int current_img2img_category = 0;
  int current_playbook_index = 0;
  std::string current_playbook_name;
  tk::IntVar task_style_var;
  tk::StringVar task_style_select_mode_var;
  std::vector<int> task_selected_style_indices{0};
  tk::StringVar task_status_var;
  /// The status as its label shows it: broken into lines that fit the progress column.
  tk::StringVar task_status_lines_var;
  tk::StringVar task_reference_dir_var;
  tk::IntVar task_prompt_count_var;
  tk::StringVar task_prompt_hint_var;
  tk::StringVar task_progress_background_var;
  tk::StringVar task_progress_percent_var;
  long long _last_builtin_multi_count = 10;
  std::vector<std::string> _custom_prompt_cache;
  /// Style card pictures by the resolved path of their file; never emptied.
  std::map<std::string, tk::PhotoImage> _task_style_image_cache;
  std::optional<tk::TimerId> task_params_layout_job;
  int task_params_layout_width = 0;

  // ---- widgets tests query ----
  tk::Canvas& task_canvas() { return *task_canvas_; }
  tk::TtkFrame& task_left_panel() { return *task_left_panel_; }
  tk::TtkScrollbar& task_scroll() { return *task_scroll_; }
  /// The parameter panel's title, placed by each layout pass of the panel.
  tk::TtkLabel& task_params_title_label() { return *task_params_title_label_; }
  tk::TtkLabel& task_title() { return *task_title_; }
  tk::TtkLabel& task_style_heading() { return *task_style_heading_; }
  RoundedPanel& task_reference_folder_panel() { return *folder_cards_[2].panel; }
  tk::Widget& task_style_prompt_row() { return *task_style_prompt_row_; }
  RoundedPanel& task_params_panel() { return *task_params_panel_; }
  tk::Widget& task_actions_row() { return *task_actions_row_; }
  /// Whether the run buttons stand beside the progress (a wide enough row) or under it.
  bool task_actions_side_by_side() const { return actions_side_by_side_.value_or(true); }
  /// Whether the prompt panel stands beside the left column (a wide page) or under it.
  bool task_columns_side_by_side() const { return task_columns_side_by_side_.value_or(true); }
  tk::Widget& task_preview_box() { return *task_preview_box_; }
  RoundedPanel& task_prompt_panel() { return *task_prompt_panel_; }
  std::vector<std::unique_ptr<tk::Canvas>>& task_style_cards() { return task_style_cards_; }
  std::vector<std::unique_ptr<tk::Text>>& task_prompt_texts() { return task_prompt_texts_; }
  RoundedButton& task_prompt_delete_btn() { return *task_prompt_delete_btn_; }
  RoundedButton& task_prompt_save_btn() { return *task_prompt_save_btn_; }
  RoundedButton& task_start_btn() { return *task_start_btn_; }
  RoundedButton& task_pause_btn() { return *task_pause_btn_; }
  RoundedButton& task_stop_btn() { return *task_stop_btn_; }
  RoundedButton& task_resume_btn() { return *task_resume_btn_; }
  tk::Progressbar& task_progress() { return *task_progress_; }
  tk::TtkSpinbox& task_prompt_count_spin() { return *task_prompt_count_spin_; }
  /// A control of the parameter grid by its label ("艺术风格", "提示词模式", ...).
  tk::Widget& param_control(const std::string& label);
  /// The labels of the pairs a layout placed, in order.
  const std::vector<std::string>& placed_param_labels() const { return placed_param_labels_; }

 private:
  /// One label/control pair of the parameter grid.
  struct ParamPair {
    std::string text;
    std::unique_ptr<tk::TtkLabel> label;
    std::unique_ptr<tk::Widget> control;
  };
  /// One folder card.
  struct FolderCard {
    std::unique_ptr<RoundedPanel> panel;
    std::vector<std::unique_ptr<tk::Widget>> widgets;
    std::unique_ptr<RoundedEntry> entry;
    RoundedButton* browse = nullptr;
    RoundedButton* open = nullptr;  ///< only on the output and reference cards
  };
  /// One prompt row: its card and number label.
  struct PromptRow {
    std::unique_ptr<RoundedPanel> card;
    std::unique_ptr<tk::Label> number;
  };

  void build_skeleton(tk::Widget& page);
  void build_folder_cards();
  FolderCard build_folder_card(tk::Widget& parent, const std::string& title,
                               const std::string& hint, const tk::Variable* variable,
                               std::function<void()> browse, std::function<void()> open);
  void build_style_box();
  void build_prompt_panel();
  /// Binds the three wheel events of `widget` (replacing its own) to the page scroll.
  void bind_prompt_wheel(tk::Widget& widget);
  /// The wheel over a row's text: the text scrolls while it can, then the page.
  tk::EventResult wheel_prompt_text(tk::Text& text, const tk::Event& event);
  void build_params();
  void add_param(ParamGroup group, const std::string& text, std::unique_ptr<tk::Widget> control);
  std::unique_ptr<tk::Widget> param_combo(const tk::Variable* variable,
                                          const std::vector<std::string>& values, int width);
  std::unique_ptr<tk::Widget> param_spin(const tk::Variable* variable, int from, int to, int width);
  std::unique_ptr<tk::Widget> param_entry(const tk::Variable* variable, int width);
  void build_actions();
  void build_preview();
  /// Shows the empty-state label of the preview area.
  void add_empty_preview();
  /// Asks the worker for the thumbnail `spec` of the tile at `index` of this redraw; without
  /// a worker, or when it cannot start a thread, the cell stays empty.
  void request_preview_tile(int index, ThumbnailSpec spec);
  /// A thumbnail is back: placed at its cell when it belongs to the current redraw and has
  /// pixels; an earlier redraw's result or a failure places nothing.
  void preview_tile_landed(std::uint64_t generation, const ThumbnailResult& result);
  /// Makes the tile of `file` at cell `index` from `square` (RGBA, or RGB as the video tile
  /// is); a picture the toolkit refuses leaves the cell empty.
  void place_preview_tile(int index, const std::filesystem::path& file, const PixelBuffer& square);
  /// Drops the requests of the current redraw not yet started; their results, and those of
  /// the ones under way, are ignored from now on.
  void drop_preview_requests();
  /// The main window's variables the page is bound to.
  const TaskPageVariables& vars() const { return host_.bindings.variables; }
  /// The Tcl name of a bound variable, or "" for none.
  static std::string var_name(const tk::Variable* variable);
  /// The text of a bound variable, or "" for none.
  static std::string var_text(const tk::Variable* variable);
  /// Sets a bound variable (none: nothing happens).
  void set_var(const tk::Variable* variable, const std::string& value);
  /// The list `source` reads, or `fallback` when it is empty or reads an empty list.
  static std::vector<std::string> box_values(const BoxValuesSource& source,
                                             std::vector<std::string> fallback);
  /// Gathers the bridge's inputs from the page and the application's variables.
  TaskRunInputs run_inputs();
  /// A handle on the widget at `path`, for binding it.
  std::unique_ptr<tk::Widget> widget_at(const std::string& path);
  bool light() const;

  TaskPageHost host_;
  /// The tables of the open entry (empty tables before any, without a host's tables).
  catalog::EntryTablesSnapshot tables_ = std::make_shared<const catalog::EntryTables>();
  // skeleton
  std::unique_ptr<tk::TtkFrame> header_;
  std::unique_ptr<RoundedButton> task_back_btn_;
  std::unique_ptr<tk::TtkLabel> task_title_;
  std::unique_ptr<tk::Frame> task_holder_;
  std::unique_ptr<tk::Canvas> task_canvas_;
  std::unique_ptr<tk::TtkScrollbar> task_scroll_;
  std::unique_ptr<tk::TtkFrame> task_inner_;
  int task_window_ = 0;
  std::unique_ptr<tk::TtkFrame> task_columns_;
  std::unique_ptr<tk::TtkFrame> task_left_panel_;
  // folder cards: input, output, reference
  std::unique_ptr<tk::TtkFrame> folder_row_;
  FolderCard folder_cards_[3];
  // style box
  std::unique_ptr<tk::TtkFrame> task_style_prompt_row_;
  std::unique_ptr<tk::TtkFrame> task_style_box_;
  std::unique_ptr<tk::TtkLabel> task_style_heading_;
  std::unique_ptr<tk::Frame> task_style_frame_;
  std::vector<std::unique_ptr<tk::Canvas>> task_style_cards_;
  // prompt panel
  std::unique_ptr<RoundedPanel> task_prompt_panel_;
  tk::Frame* custom_prompt_frame_ = nullptr;  ///< the prompt panel's inner frame
  std::unique_ptr<tk::Frame> task_prompt_scroll_wrap_;
  tk::Frame* task_prompt_header_ = nullptr;       ///< owned by prompt_panel_widgets_
  tk::Frame* task_prompt_footer_ = nullptr;       ///< owned by prompt_panel_widgets_
  tk::Label* task_prompt_title_label_ = nullptr;  ///< owned by prompt_panel_widgets_
  tk::Label* task_prompt_limit_label_ = nullptr;  ///< owned by prompt_panel_widgets_
  std::vector<std::unique_ptr<tk::Widget>> prompt_panel_widgets_;
  std::unique_ptr<tk::Frame> task_prompt_list_;
  std::vector<std::unique_ptr<tk::Text>> task_prompt_texts_;
  std::vector<PromptRow> task_prompt_rows_;
  /// Whether the ten rows of the build exist (later rows get a minimum height).
  bool prompt_rows_built_ = false;
  std::unique_ptr<tk::Label> task_prompt_hint_label_;
  std::unique_ptr<RoundedButton> task_prompt_delete_btn_;
  std::unique_ptr<RoundedButton> task_prompt_add_btn_;
  std::unique_ptr<RoundedButton> task_prompt_save_btn_;
  // parameters
  std::unique_ptr<RoundedPanel> task_params_panel_;
  std::unique_ptr<tk::TtkLabel> task_params_title_label_;
  std::vector<std::pair<ParamGroup, ParamPair>> params_;
  std::vector<std::unique_ptr<tk::Widget>> product_size_widgets_;
  tk::TtkSpinbox* task_prompt_count_spin_ = nullptr;
  tk::TtkSpinbox* task_max_refs_spin_ = nullptr;
  std::unique_ptr<RoundedButton> task_save_btn_;
  std::vector<std::string> placed_param_labels_;
  // actions
  std::unique_ptr<tk::TtkFrame> task_actions_row_;
  std::vector<std::unique_ptr<tk::Widget>> action_widgets_;
  tk::Widget* task_progress_area_ = nullptr;
  tk::Widget* task_status_label_ = nullptr;
  /// Shows the status in lines that fit the progress column, never broken inside a count,
  /// and keeps the status two lines high, so that a longer status moves nothing below it.
  void show_status_lines();
  tk::Widget* task_progress_line_ = nullptr;
  tk::Widget* task_action_buttons_frame_ = nullptr;
  /// Whether the prompt panel stands beside the left column (true) or under it.
  std::optional<bool> task_columns_side_by_side_;
  /// Puts the prompt panel beside the left column while a canvas `canvas_width` wide
  /// leaves its 40 % column room for the panel's footer, else under the left column.
  void place_task_columns(int canvas_width);
  /// Whether the run buttons stand beside the progress (true) or under it; unset until placed.
  std::optional<bool> actions_side_by_side_;
  /// The narrowest actions row that holds the progress and the run buttons side by side.
  int actions_row_side_by_side_width();
  /// Places the run buttons beside the progress or on their own line under it.
  void place_action_buttons(bool side_by_side);
  std::unique_ptr<tk::Progressbar> task_progress_;
  std::unique_ptr<RoundedButton> task_start_btn_;
  std::unique_ptr<RoundedButton> task_resume_btn_;
  std::unique_ptr<RoundedButton> task_pause_btn_;
  std::unique_ptr<RoundedButton> task_stop_btn_;
  // preview
  std::unique_ptr<tk::TtkFrame> task_preview_box_;
  std::vector<std::unique_ptr<tk::Widget>> preview_widgets_;
  std::unique_ptr<tk::TtkFrame> task_preview_frame_;
  std::vector<std::unique_ptr<tk::Widget>> preview_tiles_;
  std::vector<tk::PhotoImage> task_preview_photos_;
  /// The cell of each shown tile, ascending (`preview_tiles_` and `task_preview_photos_` in
  /// the same order).
  std::vector<int> task_preview_cells_;
  std::optional<PreviewSnapshot> task_preview_snapshot_;
  /// One thumbnail of the current redraw asked of the worker.
  struct PreviewRequest {
    std::uint64_t ticket = 0;
    int index = 0;
  };
  /// Raised by every redraw; a result tagged with an earlier one is dropped.
  std::uint64_t preview_generation_ = 0;
  /// The tile columns of the current redraw.
  int preview_columns_ = 1;
  std::vector<PreviewRequest> preview_requests_;
  /// The page's own road onto the host's event-loop queue; closed when the page ends, so a
  /// thumbnail finished after that reaches nothing.
  tk::UiRoad preview_road_;
  /// The style card picture of a style (cached by its resolved path); null when none.
  const tk::PhotoImage* style_picture(const StyleDefinition& style);
  // the hover popup
  void place_popup(std::uint64_t showing, PopupSize size, ScreenBounds bounds);
  int char_width(char32_t c);
  std::unique_ptr<tk::Toplevel> prompt_popup_;
  std::vector<std::unique_ptr<tk::Widget>> popup_widgets_;
  tk::Text* popup_editor_ = nullptr;
  std::optional<int> prompt_popup_index_;
  std::string prompt_popup_source_;
  std::uint64_t popup_showing_ = 0;
  std::map<char32_t, int> font_widths_;
  /// Keeps the format box in line with the background choice ("透明背景": png, disabled).
  void update_format_box();
  tk::Variable* background_var_ = nullptr;
  tk::TraceId background_trace_ = 0;
};

}  // namespace velmar
