/*
 * Gives a test a real workspace whose host callbacks read and write the fixture's own fields.
 * host() wires the callbacks, make() builds a workspace on them and runs the event loop, and the
 * canvas helpers then ask Tk what is drawn. The callbacks look at the fields when they are called,
 * so a test can change tables, theme or previews after make() and the next call returns the new
 * value. shown() uses the workspace pointer, so make() has to come first.
 */
#pragma once

// Test support: a workspace in a real Tk window with a host whose tables, theme, output
// folder, previews and asset folder the test sets, and which records what the workspace
// asks of the application.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/tables.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"
#include "tk/dialogs.h"
#include "tk/test_interp.h"
#include "visual_workspace/visual_workspace.h"

namespace velmar::testing {

/// An opaque RGB PNG of one colour.
inline std::string flat_png(int width, int height, std::uint8_t r = 200, std::uint8_t g = 40,
                            std::uint8_t b = 40) {
  std::string samples;
  // Three bytes per pixel: a 2 by 1 picture in the default colour takes six bytes, 200 40 40
  // twice.
  for (int i = 0; i < width * height; ++i)
    samples += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  return stored_png_bytes(width, height, 2, samples);
}

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top.geometry("1400x900+0+0");
    // A Tk grid column without weight keeps its requested width; with it, column 0 takes the
    // window's spare width.
    top.grid_columnconfigure(0, {{"-weight", 1}});
    tk::set_dialogs(&dialogs);
  }
  void TearDown() override {
    // The workspace goes while the recording dialogs are still installed, and before the error
    // check, so errors recorded during its destruction count too.
    workspace.reset();
    tk::set_dialogs(nullptr);
    // The message is read only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
  }

  WorkspaceHost host() {
    WorkspaceHost h{.root = top,
                    .editor = editor,
                    .header_home_active = home_flag,
                    .header_other_active = other_flag};
    h.files.open_page_image_collector = [this] { ++collectors_opened; };
    h.main_window.draw_mode_switch = [] {};
    h.main_window.set_work_mode = [this](const std::string& mode) { work_mode = mode; };
    h.run.run_state = [this] { return run; };
    h.catalog_view.asset_path = [this](std::string_view relative) {
      return assets.path() / relative;
    };
    h.catalog_view.entry_tables = [this] { return tables; };
    // Hands out the address of the fixture's own maps, so a test edits them in place and the
    // pointer is never null.
    h.catalog_view.catalog_maps = [this]() -> const catalog::CatalogMaps* { return &maps; };
    h.main_window.ui_theme = [this] { return theme; };
    h.main_window.output_dir_text = [this] { return output_dir; };
    h.files.main_preview_paths = [this] { return previews; };
    h.files.main_preview_revision = [this] { return revision; };
    h.files.open_media_preview = [this](const std::filesystem::path& path) {
      opened.push_back(path);
    };
    h.main_window.select_work_mode = [this](int x) {
      // The position is only recorded: whatever x is, the mode becomes the same one.
      mode_clicks.push_back(x);
      work_mode = "图生图";
    };
    h.main_window.set_prompt_source = [this](const std::string& source,
                                             const std::optional<std::string>& builtin) {
      prompt_source = source;
      // An absent mode leaves the earlier value, so "unset" stays until a call names one.
      if (builtin) builtin_mode = *builtin;
    };
    return h;
  }
  VisualWorkspace& make() {
    // On a second call the new workspace is built before the old one is destroyed, because the
    // assignment comes last.
    workspace = std::make_unique<VisualWorkspace>(host(), 0);
    workspace->finish();
    settle();
    return *workspace;
  }
  void settle() {
    interp.update();
    // The second pass picks up work that handling the first one queued.
    interp.update();
  }
  /// Runs the event loop for `ms` milliseconds.
  void pump(int ms) {
    // A steady clock keeps the wait independent of changes to the system time. With 0 ms the loop
    // body does not run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) interp.update();
  }
  VisualWorkspace::Page shown() {
    settle();
    return workspace->shown_page();
  }
  /// The text of every item of `canvas` that has one, in stacking order.
  std::vector<std::string> texts_on(tk::Widget& canvas) {
    std::vector<std::string> texts;
    for (const std::string& item : interp.call({canvas.path(), "find", "all"}).as_strings())
      if (interp.call({canvas.path(), "type", item}).str() == "text")
        texts.push_back(interp.call({canvas.path(), "itemcget", item, "-text"}).str());
    return texts;
  }
  /// The number of image items on `canvas`.
  int images_on(tk::Widget& canvas) {
    int count = 0;
    for (const std::string& item : interp.call({canvas.path(), "find", "all"}).as_strings())
      if (interp.call({canvas.path(), "type", item}).str() == "image") ++count;
    return count;
  }
  /// The size of the image item on `canvas`.
  std::pair<int, int> image_size_on(tk::Widget& canvas) {
    // The first image in stacking order decides, and its size is that of the photo itself, not of
    // the canvas. Without an image the result is 0 by 0.
    for (const std::string& item : interp.call({canvas.path(), "find", "all"}).as_strings()) {
      if (interp.call({canvas.path(), "type", item}).str() != "image") continue;
      const std::string image = interp.call({canvas.path(), "itemcget", item, "-image"}).str();
      return {interp.call({"image", "width", image}).as_int(),
              interp.call({"image", "height", image}).as_int()};
    }
    return {0, 0};
  }
  std::string grid_option(tk::Widget& widget, const std::string& option) {
    const std::vector<std::string> info = interp.call({"grid", "info", widget.path()}).as_strings();
    // Tk answers with a flat list of names and values, so the loop steps by two: in "-row 0
    // -column 1", asking for "-column" matches at i = 2 and returns "1". The option is given with
    // its dash; an ungridded widget gives "".
    for (std::size_t i = 0; i + 1 < info.size(); i += 2)
      if (info[i] == option) return info[i + 1];
    return "";
  }

  tk::Interp& interp = tk::testing::shared_interp();
  tk::testing::CallbackErrors errors{interp};
  tk::Toplevel top{interp.root()};
  EditorPage editor{top};
  tk::RecordingDialogs dialogs;
  TempDir assets;
  bool home_flag = true;
  bool other_flag = false;
  catalog::EntryTables tables = catalog::builtin_entry_tables();
  catalog::CatalogMaps maps;
  std::string theme = "dark";
  std::string output_dir;
  std::vector<std::filesystem::path> previews;
  std::int64_t revision = 0;
  std::vector<std::filesystem::path> opened;
  AppRunState run;
  int collectors_opened = 0;
  std::string work_mode;
  std::vector<int> mode_clicks;
  std::string prompt_source = "unset";
  std::string builtin_mode = "unset";
  // Last, so that it would be destroyed before the fields its callbacks use even without the reset
  // in TearDown.
  std::unique_ptr<VisualWorkspace> workspace;
};

}  // namespace velmar::testing
