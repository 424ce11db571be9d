// Screenshots of the workspace's pages for the documentation: a category, the task page (also
// during a run with its previews), the works page and the title writer in the dark theme, the
// works page in the light one, and the home and task pages on a 1366 × 768 screen (the home page in
// both themes is ThemeScreenshots'). Runs only when VELMAR_SCREENSHOT_DIR names the folder to write
// the PNG files into.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vips/vips8>

#include "app/app_test_support.h"
#include "app/run_in_flight_test_support.h"
#include "base/atomic_file.h"
#include "images/vips_image.h"
#include "testing/screen_grab.h"
#include "visual_workspace/visual_workspace.h"
#include "workspace_logic/run_mirror.h"
// Tk last: its Xlib macros must not reach other headers.
#include <tk.h>

#ifndef VELMAR_UI_ASSETS_DIR
#error "VELMAR_UI_ASSETS_DIR names the build's ui_assets folder"
#endif

namespace velmar {
namespace {

namespace fs = std::filesystem;

/// The main window's part of Tk's screen as PNG bytes.
std::string window_png(tk::Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  const std::string screen = grab_screen_png(Tk_Display(main), Tk_ScreenNumber(main));
  ensure_vips_started();
  vips::VImage image = vips::VImage::new_from_buffer(screen.data(), screen.size(), "");
  const auto winfo = [&interp](const char* what) {
    return static_cast<int>(interp.call({"winfo", what, "."}).as_int());
  };
  const int x = std::max(0, winfo("rootx"));
  const int y = std::max(0, winfo("rooty"));
  const int width = std::min(winfo("width"), image.width() - x);
  const int height = std::min(winfo("height"), image.height() - y);
  void* bytes = nullptr;
  std::size_t size = 0;
  image.extract_area(x, y, width, height).write_to_buffer(".png", &bytes, &size);
  std::string png(static_cast<const char*>(bytes), size);
  g_free(bytes);
  return png;
}

/// Lets the window draw for a while of real time (documentation only, not a test).
void settle(tk::Interp& interp, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) interp.update();
}

class WorkspaceScreenshots : public testing::AppFixture {
 protected:
  void SetUp() override {
    const char* folder = std::getenv("VELMAR_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "VELMAR_SCREENSHOT_DIR is not set";
    folder_ = folder;
    // The shipped pictures, and a few of them as finished works in the output folder.
    fs::copy(VELMAR_UI_ASSETS_DIR, folders_.program_dir() / "ui_assets",
             fs::copy_options::recursive);
    works_ = folders_.program_dir() / "works";
    fs::create_directories(works_);
    int n = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VELMAR_UI_ASSETS_DIR) / "entry_cards"))
      fs::copy_file(entry.path(), works_ / ("作品_" + std::to_string(++n) + ".png"));
  }

  /// Builds the window on a work area of `width` × `height` with the works folder as its
  /// output folder.
  ProductImageApp& open(int width, int height) {
    windows_->area = platform::WorkArea{0, 0, width, height};
    ProductImageApp& app = make_app();
    app.main_window().vars().output_dir_var.set(works_.string());
    settle(interp(), 900);
    // The pointer rests on the title bar, away from every control that reacts to hovering.
    interp().call({"event", "generate", ".", "<Motion>", "-warp", "1", "-x", "300", "-y", "8"});
    return app;
  }

  void shoot(const std::string& name) {
    settle(interp(), 600);
    write_file_bytes(folder_ / name, window_png(interp()));
  }

  /// A press of button 1 on `widget`, as a click gives it.
  void click(tk::Widget& widget) {
    interp().call({"event", "generate", widget.path(), "<Button-1>"});
  }

  /// Home → the first category card → its first named playbook: the task page.
  /// The output folder is left empty there, so that no test folder's name shows.
  void open_task_page(ProductImageApp& app) {
    VisualWorkspace& space = app.workspace();
    app.main_window().vars().output_dir_var.set("");
    space.show_home();
    settle(interp(), 200);
    click(*space.cards[1]);
    settle(interp(), 300);
    ASSERT_GE(space.playbook_page->playbook_cards.size(), 2U);
    click(*space.playbook_page->playbook_cards[1]->canvas);
    settle(interp(), 300);
    ASSERT_EQ(space.shown_page(), VisualWorkspace::kImg2imgTask);
  }

  /// The task page while a run goes on: the mirror has shown its state and the preview
  /// its saved results.
  void shoot_task_page_during_a_run(ProductImageApp& app, const std::string& name) {
    testing::RunInFlight run(app);
    TaskPage& task = *app.workspace().task_page;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (
        (task.task_status_var.get() != kRunningStatusText || task.task_preview_photos().empty()) &&
        std::chrono::steady_clock::now() < end)
      settle(interp(), 50);
    ASSERT_EQ(task.task_status_var.get(), kRunningStatusText);
    // The actions row and the previews in view.
    task.task_canvas().call({"yview", "moveto", 0.3});
    shoot(name);
  }

  fs::path folder_;
  fs::path works_;
};

TEST_F(WorkspaceScreenshots, PagesInBothThemes) {
  ProductImageApp& app = open(1920, 1080);
  VisualWorkspace& space = app.workspace();
  click(*space.cards[1]);
  ASSERT_EQ(space.shown_page(), VisualWorkspace::kImg2imgCategory);
  shoot("category.png");
  ASSERT_NO_FATAL_FAILURE(open_task_page(app));
  shoot("task.png");
  ASSERT_NO_FATAL_FAILURE(shoot_task_page_during_a_run(app, "task_run.png"));
  app.main_window().vars().output_dir_var.set(works_.string());
  space.show_all_works();
  shoot("works_dark.png");
  space.show_title_writer();
  shoot("title_writer.png");
  app._apply_color_theme("light", false);
  space.show_all_works();
  shoot("works_light.png");
}

TEST_F(WorkspaceScreenshots, LaptopScreen) {
  ProductImageApp& app = open(1366, 768);
  VisualWorkspace& space = app.workspace();
  space.show_home();
  shoot("home_1366x768.png");
  ASSERT_NO_FATAL_FAILURE(open_task_page(app));
  shoot("task_1366x768.png");
  ASSERT_NO_FATAL_FAILURE(shoot_task_page_during_a_run(app, "task_run_1366x768.png"));
}

}  // namespace
}  // namespace velmar
