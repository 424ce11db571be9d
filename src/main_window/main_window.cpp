#include "main_window/main_window.h"

#include <utility>

namespace velmar {

MainWindow::MainWindow(tk::Interp& interp, const VideoStartValues& video, tk::Widget& root,
                       int row_offset, const std::optional<tk::PhotoImage>& icon,
                       const MainWindowPanelEvents& events)
    : vars_(interp, video), panels_(root, row_offset, icon, vars_, events) {}

MainWindow::~MainWindow() = default;

MainPreviewGrid& MainWindow::hold_preview_grid(std::shared_ptr<MainPreviewGrid> grid) {
  preview_grid_ = std::move(grid);
  return *preview_grid_;
}

}  // namespace velmar
