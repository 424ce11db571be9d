#pragma once

// Test support: a workspace in a real Tk window with a host whose tables, theme, output
// folder, previews and asset folder the test sets, and which records what the workspace
// asks of the application; and the application's side of the task page (its window
// variables, its run controls and what the bridge wrote, its thumbnail worker and the
// event-loop queue the thumbnails come back on) around a task page in a 1600 × 1000 window.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "catalog/tables.h"
#include "images/thumbnail_worker.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"
#include "tk/dialogs.h"
#include "tk/test_interp.h"
#include "tk/ui_queue.h"
#include "visual_workspace/task_page.h"
#include "visual_workspace/visual_workspace.h"
#include "workspace_logic/test_support.h"

namespace velmar::testing {

/// An opaque RGB PNG of one colour.
inline std::string flat_png(int width, int height, std::uint8_t r = 200, std::uint8_t g = 40,
                            std::uint8_t b = 40) {
  std::string samples;
  for (int i = 0; i < width * height; ++i)
    samples += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  return stored_png_bytes(width, height, 2, samples);
}

/// The thumbnail worker of a test window: two threads decoding through `decoder` (null:
/// the real one) into a cache of their own.
inline std::shared_ptr<ThumbnailWorker> test_thumbnail_worker(
    std::shared_ptr<ThumbnailDecoder> decoder = {}) {
  return std::make_shared<ThumbnailWorker>(
      ThumbnailWorkerSettings{.decoder = std::move(decoder),
                              .cache = std::make_shared<ThumbnailCache>(16u << 20),
                              .threads = 2,
                              .name = "test-thumbs"});
}

/// A pump of `queue` running on the event loop of `interp` every 5 ms.
class StartedPump : public tk::QueuePump {
 public:
  StartedPump(tk::Interp& interp, tk::UiQueue& queue) : tk::QueuePump(interp, queue, 5) { start(); }
};

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top.geometry("1400x900+0+0");
    top.grid_columnconfigure(0, {{"-weight", 1}});
    tk::set_dialogs(&dialogs);
  }
  void TearDown() override {
    workspace.reset();
    tk::set_dialogs(nullptr);
    EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
  }

  WorkspaceHost host() {
    WorkspaceHost h{.root = top,
                    .editor = editor,
                    .header_home_active = home_flag,
                    .header_other_active = other_flag};
    h.files.open_page_image_collector = [this] { ++collectors_opened; };
    h.main_window.draw_mode_switch = [] {};
    h.main_window.switch_work_mode = [this](const std::string& mode) { work_mode = mode; };
    h.run.run_state = [this] { return run; };
    h.catalog_view.asset_path = [this](std::string_view relative) {
      return assets.path() / relative;
    };
    h.catalog_view.entry_tables = [this] {
      return tables_source ? tables_source() : republish(published_tables, tables);
    };
    h.catalog_view.catalog_maps = [this]() -> const catalog::CatalogMaps* { return &maps; };
    h.main_window.ui_theme = [this] { return theme; };
    h.main_window.output_dir_text = [this] { return output_dir; };
    h.files.main_preview_paths = [this] { return previews; };
    h.files.main_preview_revision = [this] { return revision; };
    h.files.thumbnails = thumbnails;
    h.files.ui = ui_queue.poster();
    h.files.open_media_preview = [this](const std::filesystem::path& path) {
      opened.push_back(path);
    };
    h.main_window.select_work_mode = [this](std::string_view segment) {
      mode_clicks.emplace_back(segment);
      work_mode = segment;
    };
    h.main_window.set_prompt_source = [this](const std::string& source,
                                             const std::optional<std::string>& builtin) {
      prompt_source = source;
      if (builtin) builtin_mode = *builtin;
    };
    return h;
  }
  VisualWorkspace& make() {
    workspace = std::make_unique<VisualWorkspace>(host(), 0);
    workspace->finish();
    settle();
    return *workspace;
  }
  void settle() {
    interp.update();
    interp.update();
  }
  /// Runs the event loop for `ms` milliseconds.
  void pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) interp.update();
  }
  /// Runs the event loop and the posted calls until the galleries' tiles all have their
  /// pictures (or placeholders); false after 60 s of real time.
  bool wait_pictures() {
    return pump_until([this] {
      return workspace->home_pictures().waiting() == 0 &&
             workspace->works_pictures().waiting() == 0;
    });
  }
  /// Runs the event loop and the posted calls until `done` holds; false after 60 s.
  bool pump_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      for (auto& call : ui_queue.take_all()) {
        call();
        ++drained_calls;
      }
      interp.update();
      if (done()) return true;
    }
    return false;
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
    for (std::size_t i = 0; i + 1 < info.size(); i += 2)
      if (info[i] == option) return info[i + 1];
    return "";
  }

  tk::Interp& interp = tk::testing::shared_interp();
  tk::testing::CallbackErrors errors{interp};
  /// The application's event-loop queue, drained by its pump every 5 ms and by `pump_until`.
  tk::UiQueue ui_queue;
  StartedPump ui_pump{interp, ui_queue};
  /// The posted calls `pump_until` has run.
  std::size_t drained_calls = 0;
  /// The worker of the galleries and the task page; a test may replace it before `make`.
  std::shared_ptr<ThumbnailWorker> thumbnails = test_thumbnail_worker();
  tk::Toplevel top{interp.root()};
  EditorPage editor{top};
  tk::RecordingDialogs dialogs;
  TempDir assets;
  bool home_flag = true;
  bool other_flag = false;
  catalog::EntryTables tables = catalog::builtin_entry_tables();
  /// The snapshot the workspace reads of `tables`.
  catalog::EntryTablesSnapshot published_tables;
  /// When set, what the workspace reads instead of `tables`.
  std::function<catalog::EntryTablesSnapshot()> tables_source;
  catalog::CatalogMaps maps;
  std::string theme = "dark";
  std::string output_dir;
  std::vector<std::filesystem::path> previews;
  std::int64_t revision = 0;
  std::vector<std::filesystem::path> opened;
  AppRunState run;
  int collectors_opened = 0;
  std::string work_mode;
  std::vector<std::string> mode_clicks;
  std::string prompt_source = "unset";
  std::string builtin_mode = "unset";
  std::unique_ptr<VisualWorkspace> workspace;
};

/// A task page bound to test variables named as the main window names them.
class TaskPageFixture : public ::testing::Test {
 protected:
  /// What the application gives the page.
  enum class Application {
    /// The folder, background, format, reference-mode and prompt-kind variables only, empty,
    /// and no run controls: the page as it is built.
    folders_only,
    /// Every variable the page binds (some preset), eight styles in one category, the run
    /// controls, the media preview, the file manager and a fixed clock.
    full,
  };

  /// `decoder` makes the preview's thumbnails (null: the real decoder).
  explicit TaskPageFixture(tk::Interp& on, Application application,
                           std::shared_ptr<ThumbnailDecoder> decoder = {})
      : interp(on),
        thumbnails(test_thumbnail_worker(std::move(decoder))),
        application_(application) {
    if (application == Application::folders_only) {
      for (const char* name : {"input_dir_var", "output_dir_var", "image_background_var",
                               "format_var", "ref_mode_var", "builtin_prompt_kind_var"})
        strings[name] = std::make_unique<tk::StringVar>(interp);
    } else {
      add_full_variables();
    }
    top.geometry("1600x1000+0+0");
    top.grid_columnconfigure(0, {{"-weight", 1}});
    top.grid_rowconfigure(0, {{"-weight", 1}});
    frame.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
    frame.grid_columnconfigure(0, {{"-weight", 1}});
    frame.grid_rowconfigure(1, {{"-weight", 1}});
    tk::set_dialogs(&dialogs);
    page = std::make_unique<TaskPage>(frame, host());
  }
  ~TaskPageFixture() override {
    page.reset();
    tk::set_dialogs(nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(errors.messages.empty()) << (errors.messages.empty() ? "" : errors.messages[0]);
  }
  void settle() {
    interp.update();
    interp.update();
  }
  /// Runs the event loop and the queue pump until the preview has placed every tile of its
  /// last redraw (a thumbnail that failed counts as placed); false after thirty seconds.
  bool wait_for_tiles() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      ui_pump.drain();
      interp.update();
      if (page->task_preview_pending() == 0) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  /// The tile gridded at cell `index` of the preview in `columns` columns; empty when the
  /// cell is empty.
  std::string tile_at(int index, int columns) {
    const std::vector<std::string> at =
        interp
            .call({"grid", "slaves", page->task_preview_frame().path(), "-row", index / columns,
                   "-column", index % columns})
            .as_strings();
    return at.empty() ? std::string() : at.front();
  }

  // ---- widget reads by path ----

  std::string cget(const std::string& path, const char* option) {
    return interp.call({path, "cget", option}).str();
  }
  /// The value of `option` in the geometry info of `path` ("grid info" or "pack info").
  std::string info(const char* manager, const std::string& path, const std::string& option) {
    const std::vector<std::string> words = interp.call({manager, "info", path}).as_strings();
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == option) return words[i + 1];
    return "";
  }
  std::string grid_row(tk::Widget& widget) { return info("grid", widget.path(), "-row"); }
  bool gridded(tk::Widget& widget) {
    return !interp.call({"grid", "info", widget.path()}).str().empty();
  }
  std::string state(const std::string& label) {
    return page->param_control(label).cget("-state").str();
  }
  /// A widget's font size and weight (the family is the platform's stand-in).
  std::string font_size(const std::string& path) {
    const std::string font = cget(path, "-font");
    return font.substr(font.rfind('}') + 2);
  }
  std::vector<std::string> children(const std::string& path) {
    return interp.call({"winfo", "children", path}).as_strings();
  }
  std::string widget_class(const std::string& path) {
    return interp.call({"winfo", "class", path}).str();
  }
  int root_x(const std::string& path) {
    return static_cast<int>(interp.call({"winfo", "rootx", path}).as_int());
  }

  tk::Interp& interp;
  tk::testing::CallbackErrors errors{interp};
  /// The application's event-loop queue, drained by its pump every 5 ms.
  tk::UiQueue ui_queue;
  StartedPump ui_pump{interp, ui_queue};
  std::shared_ptr<ThumbnailWorker> thumbnails;
  tk::Toplevel top{interp.root()};
  tk::TtkFrame frame{top};
  TaskTestCatalog catalog;
  /// The snapshot the page reads of `catalog.tables`.
  catalog::EntryTablesSnapshot published_tables;
  TempDir store;
  TempDir assets;
  FakeClock clock{1767000000.0};
  tk::RecordingDialogs dialogs;
  /// The application's variables by their names in the main window.
  std::map<std::string, std::unique_ptr<tk::StringVar>> strings;
  std::map<std::string, std::unique_ptr<tk::IntVar>> ints;
  bool light = false;
  int reloads = 0;
  std::vector<bool> starts;
  std::vector<TaskRunWrites> applied;
  std::vector<std::filesystem::path> previews;
  std::int64_t revision = 0;
  std::vector<std::filesystem::path> opened;
  std::vector<std::filesystem::path> opened_folders;
  bool open_folder_answer = true;
  std::unique_ptr<TaskPage> page;

 private:
  void add_full_variables() {
    for (const char* name : {"input_dir_var",
                             "output_dir_var",
                             "reference_dir_var",
                             "storage_mode_var",
                             "image_ratio_var",
                             "image_size_level_var",
                             "quality_var",
                             "image_background_var",
                             "format_var",
                             "art_style_var",
                             "artist_style_var",
                             "pattern_layout_var",
                             "ornament_pattern_var",
                             "similarity_var",
                             "output_language_var",
                             "ref_mode_var",
                             "group_mode_var",
                             "builtin_prompt_kind_var",
                             "builtin_product_name_var",
                             "builtin_product_length_var",
                             "builtin_product_width_var",
                             "builtin_product_height_var",
                             "pet_outfit_requirement_var",
                             "hot_element_text_var"})
      strings[name] = std::make_unique<tk::StringVar>(interp);
    ints["concurrency_var"] = std::make_unique<tk::IntVar>(interp, 5);
    ints["max_refs_var"] = std::make_unique<tk::IntVar>(interp, 3);
    strings["storage_mode_var"]->set("总文件夹");
    strings["art_style_var"]->set("水墨");
    strings["ref_mode_var"]->set("单参考图");
    strings["builtin_prompt_kind_var"]->set("轮播图提示词");
    std::vector<StyleDefinition> eight{{"自定义八", std::nullopt, ""}};
    for (int i = 1; i < 9; ++i)
      eight.push_back({"风格" + std::to_string(i), std::nullopt, "p" + std::to_string(i)});
    catalog.maps->CATALOG_STYLE_DEFINITIONS.set({"style_transfer", "八风格"}, eight);
  }

  /// The test variable of `name`, or null when the application has none.
  tk::Variable* variable(const std::string& name) {
    if (auto s = strings.find(name); s != strings.end()) return s->second.get();
    if (auto i = ints.find(name); i != ints.end()) return i->second.get();
    return nullptr;
  }

  TaskPageVariables bound_variables() {
    return {.input_dir = variable("input_dir_var"),
            .output_dir = variable("output_dir_var"),
            .storage_mode = variable("storage_mode_var"),
            .image_ratio = variable("image_ratio_var"),
            .image_size_level = variable("image_size_level_var"),
            .quality = variable("quality_var"),
            .image_background = variable("image_background_var"),
            .format = variable("format_var"),
            .concurrency = variable("concurrency_var"),
            .art_style = variable("art_style_var"),
            .artist_style = variable("artist_style_var"),
            .pattern_layout = variable("pattern_layout_var"),
            .ornament_pattern = variable("ornament_pattern_var"),
            .similarity = variable("similarity_var"),
            .output_language = variable("output_language_var"),
            .ref_mode = variable("ref_mode_var"),
            .max_refs = variable("max_refs_var"),
            .group_mode = variable("group_mode_var"),
            .builtin_prompt_kind = variable("builtin_prompt_kind_var"),
            .builtin_product_name = variable("builtin_product_name_var"),
            .builtin_product_length = variable("builtin_product_length_var"),
            .builtin_product_width = variable("builtin_product_width_var"),
            .builtin_product_height = variable("builtin_product_height_var"),
            .pet_outfit_requirement = variable("pet_outfit_requirement_var"),
            .hot_element_text = variable("hot_element_text_var")};
  }

  TaskPageHost host() {
    TaskPageHost host{top};
    host.bindings.variables = bound_variables();
    host.entry_tables = [this] { return republish(published_tables, catalog.tables); };
    host.maps = catalog.maps.get();
    host.saved_prompts_file = [this] { return store.path() / "saved_custom_prompts.json"; };
    host.light_theme = [this] { return light; };
    host.main_preview_paths = [this] { return previews; };
    host.main_preview_revision = [this] { return revision; };
    host.thumbnails = thumbnails;
    host.ui = ui_queue.poster();
    if (application_ == Application::folders_only) {
      host.asset_path = [this](std::string_view name) { return store.path() / std::string(name); };
      return host;
    }
    host.reload_catalog = [this] { ++reloads; };
    host.asset_path = [this](std::string_view name) -> std::filesystem::path {
      if (name.find("..") != std::string_view::npos) return "/dev/null/refused";
      return assets / std::string(name);
    };
    host.start_generation = [this](bool resume) { starts.push_back(resume); };
    host.apply_task_run = [this](const TaskRunWrites& w) { applied.push_back(w); };
    host.clock = &clock;
    host.open_media_preview = [this](const std::filesystem::path& p) { opened.push_back(p); };
    host.open_folder = [this](const std::filesystem::path& folder) {
      opened_folders.push_back(folder);
      return open_folder_answer;
    };
    return host;
  }

  Application application_;
};

}  // namespace velmar::testing
