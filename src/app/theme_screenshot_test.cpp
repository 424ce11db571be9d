// Screenshots of the main window (its home page with the shipped pictures, and works of the
// session among its recent works) in the dark and the light theme, for the documentation.
// Runs only when VELMAR_SCREENSHOT_DIR names the folder to write theme_dark.png and
// theme_light.png into.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/app_test_support.h"
#include "base/atomic_file.h"
#include "testing/screen_grab.h"
// Tk last: its Xlib macros must not reach other headers.
#include <tk.h>

namespace velmar {
namespace {

/// The whole screen of Tk's display as PNG bytes.
std::string screen_png(tk::Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  return grab_screen_png(Tk_Display(main), Tk_ScreenNumber(main));
}

/// Lets the window draw for a while of real time (documentation only, not a test).
void settle(tk::Interp& interp, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) interp.update();
}

class ThemeScreenshots : public testing::AppFixture {};

TEST_F(ThemeScreenshots, DarkAndLight) {
  const char* folder = std::getenv("VELMAR_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "VELMAR_SCREENSHOT_DIR is not set";
  windows_->area = platform::WorkArea{0, 0, 1920, 1080};
  std::filesystem::copy(VELMAR_UI_ASSETS_DIR, folders_.program_dir() / "ui_assets",
                        std::filesystem::copy_options::recursive);
  // The works this session made, for the recent-works strip: the shipped card pictures and
  // a video.
  const std::filesystem::path works = folders_.program_dir() / "works";
  std::filesystem::create_directories(works);
  std::vector<std::filesystem::path> made;
  for (const char* shipped : {"entry_cards", "img2img_thumbs"})
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(VELMAR_UI_ASSETS_DIR) / shipped))
      if (made.size() < 8) {
        made.push_back(works / ("作品_" + std::to_string(made.size() + 1) + ".png"));
        std::filesystem::copy_file(entry.path(), made.back());
      }
  made.push_back(works / "作品_视频.mp4");
  write_file_bytes(made.back(), "not decoded: a video shows its tile");
  ProductImageApp& a = make_app();
  a.main_window().vars().output_dir_var.set(works.string());
  for (const std::filesystem::path& work : made) a._add_main_preview(work);
  settle(interp(), 700);
  write_file_bytes(std::filesystem::path(folder) / "theme_dark.png", screen_png(interp()));
  a._apply_color_theme("light", false);
  settle(interp(), 400);
  write_file_bytes(std::filesystem::path(folder) / "theme_light.png", screen_png(interp()));
}

}  // namespace
}  // namespace velmar
