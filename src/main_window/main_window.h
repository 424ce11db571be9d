#pragma once

// The main window as one object: its window variables, its panels (the update bar among
// them) and the rolling preview grid over the result area. Event-loop thread only.

#include <memory>
#include <optional>

#include "main_window/main_window_panels.h"
#include "main_window/main_window_start_values.h"
#include "main_window/main_window_variables.h"
#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/widget.h"

namespace velmar {

/// The rolling preview grid; its owner makes it and hands it to the main window to hold.
class MainPreviewGrid;

/// The main window's variables, then its panels (which show them), built at once on the
/// root window; the preview grid is handed in once made. The panels end before the
/// variables, and the grid, which shows its cards in the result area, ends last. The rules
/// that span panels run here.
class MainWindow {
 public:
  /// Makes the variables from the start values `video`, then the panels on `root` (the
  /// header in root row `row_offset`, showing `icon` when there is one).
  MainWindow(tk::Interp& interp, const VideoStartValues& video, tk::Widget& root, int row_offset,
             const std::optional<tk::PhotoImage>& icon, const MainWindowPanelEvents& events);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  MainWindowVariables& vars() { return vars_; }
  MainWindowPanels& panels() { return panels_; }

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

 private:
  tk::Interp& interp_;
  std::shared_ptr<MainPreviewGrid> preview_grid_;
  MainWindowVariables vars_;
  MainWindowPanels panels_;
  /// The task page's format box (not owned), ended before the panels.
  std::unique_ptr<tk::Widget> task_format_box_;
};

}  // namespace velmar
