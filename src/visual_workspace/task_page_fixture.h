/*
 * Builds a real task page inside a test window and plays the application around it, so a test
 * drives the page directly and then reads what came out. The constructor creates the variables
 * first, then lays out the window, installs the recording dialogs and builds the page from a host.
 * The host's callbacks capture the fixture: they read fields such as `light`, `previews` and
 * `revision` at the moment of the call, and append what the page asks for to `starts`, `applied`,
 * `opened` and the like. A test therefore changes a field, triggers the page, calls settle() where
 * events are pending, and checks the records or the widgets.
 */
#pragma once

// The application's side of the task page in tests: its window variables, its run controls
// and what the bridge wrote, around a task page in a 1600 × 1000 window.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "testing/temp_dir.h"
#include "tk/dialogs.h"
#include "tk/test_interp.h"
#include "visual_workspace/task_page.h"
#include "visual_workspace/task_test_catalog.h"

namespace velmar::testing {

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

  // The variables must exist before host() runs, because bound_variables() looks them up once and
  // the page keeps that result.
  explicit TaskPageFixture(tk::Interp& on, Application application)
      : interp(on), application_(application) {
    // A name left out here reaches the page as a null variable, which is how this mode differs
    // from the full one.
    if (application == Application::folders_only) {
      for (const char* name : {"input_dir_var", "output_dir_var", "image_background_var",
                               "format_var", "ref_mode_var", "builtin_prompt_kind_var"})
        strings[name] = std::make_unique<tk::StringVar>(interp);
    } else {
      add_full_variables();
    }
    top.geometry("1600x1000+0+0");
    // Weight 1 together with the "nsew" sticky makes the frame fill the window, so the page's
    // width follows the window's geometry.
    top.grid_columnconfigure(0, {{"-weight", 1}});
    top.grid_rowconfigure(0, {{"-weight", 1}});
    frame.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
    frame.grid_columnconfigure(0, {{"-weight", 1}});
    // Row 1 of the frame takes the spare height; row 0 keeps its natural height.
    frame.grid_rowconfigure(1, {{"-weight", 1}});
    tk::set_dialogs(&dialogs);
    // Comes last, as the page may call back into any of the fields prepared above.
    page = std::make_unique<TaskPage>(frame, host());
  }
  ~TaskPageFixture() override {
    // The page goes while the variables, catalog, clock and dialogs it points to are still alive.
    // Only then is the dialogs pointer cleared, so that it does not outlive the recorder in this
    // fixture.
    page.reset();
    tk::set_dialogs(nullptr);
  }
  // Runs before the destructor, so it covers callbacks that failed during the test body. One
  // recorded error fails the test; only the first is printed.
  void TearDown() override {
    EXPECT_TRUE(errors.messages.empty()) << (errors.messages.empty() ? "" : errors.messages[0]);
  }
  // The second pass picks up events that arrive after the first has returned, such as the X
  // server's answers to requests made in it.
  void settle() {
    interp.update();
    interp.update();
  }

  // ---- widget reads by path ----

  std::string cget(const std::string& path, const char* option) {
    return interp.call({path, "cget", option}).str();
  }
  /// The value of `option` in the geometry info of `path` ("grid info" or "pack info").
  std::string info(const char* manager, const std::string& path, const std::string& option) {
    // The answer alternates option and value: for "-row 2 -column 0" the option "-row" gives "2".
    // An absent option, or the empty "grid info" of a widget that is not gridded, gives "".
    const std::vector<std::string> words = interp.call({manager, "info", path}).as_strings();
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == option) return words[i + 1];
    return "";
  }
  std::string grid_row(tk::Widget& widget) { return info("grid", widget.path(), "-row"); }
  // Tells only whether grid manages the widget, not whether it can be seen; a widget taken out
  // with "grid remove" counts as not gridded.
  bool gridded(tk::Widget& widget) {
    return !interp.call({"grid", "info", widget.path()}).str().empty();
  }
  std::string state(const std::string& label) {
    return page->param_control(label).cget("-state").str();
  }
  /// A widget's font size and weight (the family is the platform's stand-in).
  std::string font_size(const std::string& path) {
    const std::string font = cget(path, "-font");
    // Skips the closing brace and the space after it: "{Some Family} 10 bold" gives "10 bold".
    // This needs a family name that Tk puts in braces, as it does for one with a space.
    return font.substr(font.rfind('}') + 2);
  }
  // Paths come in stacking order, lowest first, which is creation order until a widget is raised
  // or lowered.
  std::vector<std::string> children(const std::string& path) {
    return interp.call({"winfo", "children", path}).as_strings();
  }
  std::string widget_class(const std::string& path) {
    return interp.call({"winfo", "class", path}).str();
  }
  // Measured in pixels from the left edge of the screen, not of the parent.
  int root_x(const std::string& path) {
    return static_cast<int>(interp.call({"winfo", "rootx", path}).as_int());
  }

  tk::Interp& interp;
  // Declared before the widgets, so it is in place when they are built.
  tk::testing::CallbackErrors errors{interp};
  tk::Toplevel top{interp.root()};
  tk::TtkFrame frame{top};
  TaskTestCatalog catalog;
  TempDir store;
  TempDir assets;
  FakeClock clock{1767000000.0};
  tk::RecordingDialogs dialogs;
  /// The application's variables by their names in the main window.
  std::map<std::string, std::unique_ptr<tk::StringVar>> strings;
  std::map<std::string, std::unique_ptr<tk::IntVar>> ints;
  bool light = false;
  int reloads = 0;
  // One entry per start the page asked for, holding its resume flag.
  std::vector<bool> starts;
  std::vector<TaskRunWrites> applied;
  std::vector<std::filesystem::path> previews;
  // Tests raise this along with `previews` to announce a changed result list.
  std::int64_t revision = 0;
  std::vector<std::filesystem::path> opened;
  std::vector<std::filesystem::path> opened_folders;
  bool open_folder_answer = true;
  // Declared after the objects it points to, so it would also be destroyed before them without the
  // explicit reset.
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
    // Integer variables live in a map of their own; variable() searches both.
    ints["concurrency_var"] = std::make_unique<tk::IntVar>(interp, 5);
    ints["max_refs_var"] = std::make_unique<tk::IntVar>(interp, 3);
    // These presets differ from the values some entry kinds force, such as "单独文件夹" for the storage
    // mode, so a test can tell a forced value from an untouched one.
    strings["storage_mode_var"]->set("总文件夹");
    strings["art_style_var"]->set("水墨");
    strings["ref_mode_var"]->set("单参考图");
    strings["builtin_prompt_kind_var"]->set("轮播图提示词");
    // The custom style takes index 0, so index i is "风格i" with prompt "pi": card 3 shows "风格3",
    // and the category has nine cards in all.
    std::vector<StyleDefinition> eight{{"自定义八", std::nullopt, ""}};
    for (int i = 1; i < 9; ++i)
      eight.push_back({"风格" + std::to_string(i), std::nullopt, "p" + std::to_string(i)});
    catalog.maps->CATALOG_STYLE_DEFINITIONS.set({"style_transfer", "八风格"}, eight);
  }

  /// The test variable of `name`, or null when the application has none.
  tk::Variable* variable(const std::string& name) {
    // The pointer stays owned by the map. Each variable has its own heap allocation, so later
    // insertions do not move it.
    if (auto s = strings.find(name); s != strings.end()) return s->second.get();
    if (auto i = ints.find(name); i != ints.end()) return i->second.get();
    return nullptr;
  }

  // Designated initialisers must follow the member order of TaskPageVariables. "reference_dir_var"
  // is created in full mode but not bound, which lets a test check that choosing the page's own
  // reference folder leaves it alone.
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
    host.entry_tables = [this] { return catalog.tables; };
    host.maps = catalog.maps.get();
    host.saved_prompts_file = [this] { return store.path() / "saved_custom_prompts.json"; };
    host.light_theme = [this] { return light; };
    host.main_preview_paths = [this] { return previews; };
    host.main_preview_revision = [this] { return revision; };
    // The early return leaves the run, reload, clock and opening callbacks below as the host's
    // defaults, and looks assets up in the store folder.
    if (application_ == Application::folders_only) {
      host.asset_path = [this](std::string_view name) { return store.path() / std::string(name); };
      return host;
    }
    host.reload_catalog = [this] { ++reloads; };
    host.asset_path = [this](std::string_view name) -> std::filesystem::path {
      // A name with ".." gets a path that cannot exist, since /dev/null is not a directory:
      // "../outside.png" yields no picture, while "style/vg.png" resolves inside `assets`.
      if (name.find("..") != std::string_view::npos) return "/dev/null/refused";
      return assets / std::string(name);
    };
    host.start_generation = [this](bool resume) { starts.push_back(resume); };
    host.apply_task_run = [this](const TaskRunWrites& w) { applied.push_back(w); };
    host.clock = &clock;
    host.open_media_preview = [this](const std::filesystem::path& p) { opened.push_back(p); };
    // Records the folder before answering, so an opening that reports failure is counted too.
    host.open_folder = [this](const std::filesystem::path& folder) {
      opened_folders.push_back(folder);
      return open_folder_answer;
    };
    return host;
  }

  // Set in the initialiser list, hence already valid when the constructor body calls host().
  Application application_;
};

}  // namespace velmar::testing
