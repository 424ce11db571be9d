#pragma once

// The main window as one object: its window variables, its panels (the update bar among
// them) and the rolling preview grid over the result area. Event-loop thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main_window/main_window_panels.h"
#include "main_window/main_window_start_values.h"
#include "main_window/main_window_variables.h"
#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/widget.h"
#include "visual_workspace/task_page_bindings.h"

namespace velmar {

/// The rolling preview grid; its owner makes it and hands it to the main window to hold.
class MainPreviewGrid;

/// The prompt box's colours in the current look ("#" and six hex digits each).
struct PromptEditorColors {
  /// The background of an editable box (the look's field colour).
  std::string editable;
  /// The background of a disabled box (the look's button colour).
  std::string locked;
  /// The text colour, and the insertion cursor's colour of the look.
  std::string text;
  std::string cursor;
};

/// Which header segment the mode switch highlights besides the work mode's: "首页" or
/// "其他"; neither, the segment of the current work mode.
struct HeaderHighlight {
  bool home = true;
  bool other = false;
};

/// What the main window's mode rules take from the application, read anew for each call.
struct MainWindowRuleInputs {
  /// The prompt box's colours in the current look.
  PromptEditorColors editor_colors;
  /// The current look's name, for the video prompt box: "light", or anything else for dark.
  std::string theme = "dark";
  /// The first model of the module set-up's video models; none: the video controls' own
  /// default.
  std::optional<std::string> first_video_model{};
  /// The manual prompts the prompt summary counts.
  std::vector<std::string> manual_prompts{};
  /// Whether a run is active (the continue button stays disabled while one is).
  bool run_active = false;
};

/// The main window's variables, then its panels (which show them), built at once on the
/// root window; the preview grid is handed in once made. The panels end before the
/// variables, and the grid, which shows its cards in the result area, ends last. The rules
/// that span panels run here.
class MainWindow {
 public:
  /// Makes the variables from the start values `video`, then the panels on `root` (the
  /// header in root row `row_offset`, showing `icon` when there is one).
  /// `mode_prompts` are the prompt box texts by work mode, and the template switch of
  /// "图生视频" starts as `video.gpt_enabled`.
  MainWindow(tk::Interp& interp, const VideoStartValues& video,
             std::map<std::string, std::string> mode_prompts, tk::Widget& root, int row_offset,
             const std::optional<tk::PhotoImage>& icon, const MainWindowPanelEvents& events);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  MainWindowVariables& vars() { return vars_; }
  MainWindowPanels& panels() { return panels_; }

  /// The header's highlight besides the work mode; the workspace's navigation keeps it too
  /// (it holds references to both flags for as long as the window lives).
  HeaderHighlight& header_highlight() { return header_highlight_; }
  const HeaderHighlight& header_highlight() const { return header_highlight_; }

  /// Holds `grid` for as long as the window lives (a grid held before is dropped); returns it.
  MainPreviewGrid& hold_preview_grid(std::shared_ptr<MainPreviewGrid> grid);
  /// The preview grid; null before one is held.
  MainPreviewGrid* preview_grid() const { return preview_grid_.get(); }

  /// The pixel size text beside the level box follows the ratio and level (a blank ratio
  /// counts as "1:1 · 方", a blank level as "1K").
  void update_linked_image_size();
  /// A transparent background forces PNG and locks the format box, and the task page's while
  /// it lives; any other background leaves both read-only.
  void update_image_background_controls();
  /// The workspace task page's format box, which follows the background like the window's
  /// own; held through a handle that turns dead with the widget.
  void set_task_format_box(tk::Widget& box);

  // ---- what other pages are bound to (main_window_bindings.cpp) ----

  /// The variables the workspace's task page shows and writes, and the value lists of the
  /// ratio, level, background and language boxes, read from those boxes when the page builds
  /// its own. The style option tables are not the window's: they stay empty here.
  TaskPageBindings task_page_bindings();
  /// The window's text views that follow the look: the prompt box, the log view and the
  /// video log, in that order.
  std::vector<tk::Widget*> text_views();

  // ---- the work mode's screen (main_window_work_mode.cpp) ----

  /// Fits the screen to the work mode of `work_mode_var`: the prompt box, the folder rows,
  /// the image-only controls, the parameter and video pages, the start and continue
  /// buttons. A refresh of the prompt texts that fails (a count box that holds no whole
  /// number: tk::TclError) is thrown again once the run bar follows the mode.
  void apply_work_mode_ui(const MainWindowRuleInputs& inputs);
  /// The mode-dependent states of the video controls (resolution, ratio and duration fitted
  /// to the model, template switch, language, and in the video modes the prompt box and its
  /// caption). An unreadable duration box ends the pass with its reading error
  /// (tk::TclError).
  void update_video_controls(const MainWindowRuleInputs& inputs);
  /// Whether "图生视频" uses its template (kept while another mode is active).
  bool image_video_template_on() const { return image_video_template_enabled_; }

  // ---- the prompt source (main_window_prompt_source.cpp) ----

  /// Brings the prompt-source controls in line with the source, reference mode, prompt
  /// kind and work mode, then refreshes the prompt summary.
  void update_prompt_source_ui(const MainWindowRuleInputs& inputs);
  /// Rewrites `prompt_summary_var` for the current prompt source. Throws tk::TclError when
  /// the count box holds no whole number and the source reads it.
  void update_prompt_summary(const MainWindowRuleInputs& inputs);

  // ---- the prompt box and the per-mode prompt texts (main_window_mode_prompts.cpp) ----

  /// The detected-count label and the summary for the text-prompt modes (and the summary
  /// of "参考图出图" in "图生图"); other modes change nothing.
  void update_text_prompt_summary(const MainWindowRuleInputs& inputs);
  /// The prompt box's look: editable on the field colour, or disabled on the button colour.
  void show_prompt_editor(bool editable, const PromptEditorColors& colors);
  /// Work mode → the prompt box text stored for it. The settings collection and the task
  /// page store the box's text through it.
  std::map<std::string, std::string>& mode_prompts() { return mode_prompts_; }
  const std::map<std::string, std::string>& mode_prompts() const { return mode_prompts_; }
  /// Stores the prompt box's text under the current work mode (a mode without a stored
  /// text gets none).
  void save_current_mode_prompt();
  /// Fills the prompt box (left editable) with the text stored under `mode` (empty for a
  /// mode without one).
  void load_mode_prompt(const std::string& mode);
  /// Leaves the work mode for `chosen` (nothing when it is the current one): the prompt
  /// box's text is stored under the mode left and `chosen`'s is loaded; "图生视频" keeps its
  /// template choice while another mode is active, and "文生视频" starts without one.
  void switch_work_mode(const std::string& chosen);

 private:
  /// Sets a control's state; a button without an action stays disabled. Never fails.
  void set_state(tk::Widget& widget, const std::string& state);
  /// Gives every control below `parent` the state for `enabled` (buttons without an
  /// action stay disabled). Never fails.
  void set_panel_state(tk::Widget& parent, bool enabled);

  tk::Interp& interp_;
  std::shared_ptr<MainPreviewGrid> preview_grid_;
  MainWindowVariables vars_;
  MainWindowPanels panels_;
  std::map<std::string, std::string> mode_prompts_;
  /// The template choice of "图生视频", kept while another mode is active.
  bool image_video_template_enabled_ = true;
  HeaderHighlight header_highlight_;
  /// The task page's format box (not owned), ended before the panels.
  std::unique_ptr<tk::Widget> task_format_box_;
};

}  // namespace velmar
