#pragma once

// The title writer page on its own under Xvfb: a stand-in application (keys, UI queue,
// recorded dialogs, theme), folders for the model file and the templates, and a page in a
// toplevel window of its own.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "testing/temp_dir.h"
#include "title_writer/title_writer_page.h"
#include "tk/dialogs.h"
#include "tk/test_interp.h"

namespace velmar::title_writer_testing {

/// The application as the page sees it, with everything recorded.
class FakeApp : public TitleWriterApp {
 public:
  titles::TitleKeys keys = {{"openai", "key-openai"}, {"volcengine", "key-volc"}};
  tk::UiQueue queue;
  tk::RecordingDialogs recorded;
  std::string theme = "dark";

  titles::TitleKeys title_keys() override { return keys; }
  tk::UiQueue& ui_queue() override { return queue; }
  tk::Dialogs& dialogs() override { return recorded; }
  std::string ui_theme() override { return theme; }
};

/// A page in its own toplevel, with the per-user folder under APPDATA in a temporary folder.
class PageFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    page.reset();
    drain();
    EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
  }

  TitleWriterSettings settings() {
    TitleWriterSettings s;
    s.environment.appdata = (dir / "appdata").string();
    s.program_folder = dir / "program";
    s.clock = clock;
    if (start_thread) s.start_thread = start_thread;
    s.open_path = [this](const std::filesystem::path& path) {
      opened.push_back(path.string());
      return true;
    };
    return s;
  }
  /// A program-folder model file with `models` (a JSON list).
  void program_models(const std::string& models) {
    dir.write("program/title_models.json", "{\"models\": " + models + "}");
  }
  TitleWriterPage& make_page(const std::string& geometry = "1400x900") {
    page = std::make_unique<TitleWriterPage>(top, app, settings());
    page->pack({{"-fill", "both"}, {"-expand", true}});
    top.geometry(geometry);
    interp.update();
    drain();
    return *page;
  }
  /// Runs the queued posts now, as the window's pump would.
  void drain() {
    for (auto& call : app.queue.take_all()) call();
    interp.update();
  }
  std::string tcl(std::initializer_list<tk::Value> words) { return interp.call(words).str(); }
  std::map<std::string, std::string> grid_info(const tk::Widget& widget) {
    std::map<std::string, std::string> info;
    const std::vector<std::string> items =
        interp.call({"grid", "info", widget.path()}).as_strings();
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) info[items[i]] = items[i + 1];
    return info;
  }

  tk::Interp& interp = tk::testing::shared_interp();
  tk::testing::CallbackErrors errors{interp};
  TempDir dir;
  FakeApp app;
  std::vector<std::string> opened;
  tk::Toplevel top{interp.root()};
  std::unique_ptr<TitleWriterPage> page;
  /// The clock and the thread start of the pages made next.
  Clock* clock = &real_clock();
  runs::ThreadStarter start_thread;
};

}  // namespace velmar::title_writer_testing
