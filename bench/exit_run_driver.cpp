// The program as the start-up benchmark's exit cases start it: the sandboxed program's start-up
// (the same launch steps and the same application object), with a driver on the built window.
// The driver waits for the window on the screen and for the start's update check to finish,
// then, for a run case, fills the window's fields (4K results; the image run's two manual
// prompts on every product photo, the text run's twelve prompts), presses the start button
// through Tk and waits for the run to end with its results on the disk and in the previews.
// Then it writes "ready: <what it saw>" (or what went wrong) to the file the benchmark named,
// and does nothing more: the benchmark closes the window as a user does and times the end.
//
// The environment names the case and its folders:
//   VELMAR_EXIT_CASE        "image", "text", "video" or "update"
//   VELMAR_EXIT_READY_FILE  where "ready: <what>" or "failed: <why>" is written
//   VELMAR_EXIT_INPUT_DIR   the product photos of the image run
//   VELMAR_EXIT_OUTPUT_DIR  the output folder of the runs
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/product_image_app.h"
#include "base/atomic_file.h"
#include "launch/application.h"
#include "launch/sandboxed_program/sandboxed_steps.h"
#include "runtime/visible_update_check.h"
#include "tk/dialogs.h"

namespace {

namespace fs = std::filesystem;
using namespace velmar;

/// How often the driver looks at the window.
constexpr int kPollMs = 10;
/// The prompts of the text-to-image run.
constexpr int kTextPrompts = 12;
/// The longest the driver waits for a step before it gives up.
constexpr double kStepSeconds = 120;

/// The variable `name`, or "" when unset.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

/// The files below `folder` whose extension is one of `extensions`; 0 for a missing folder.
std::size_t files_below(const fs::path& folder, const std::vector<std::string>& extensions) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return 0;
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    const std::string ext = entry.path().extension().string();
    for (const std::string& wanted : extensions) count += entry.is_regular_file() && ext == wanted;
  }
  return count;
}

/// See the file comment. Lives longer than the application object it drives; every member
/// runs on the event-loop thread, from the application's own timers.
class ExitDriver {
 public:
  ExitDriver()
      : case_(environment("VELMAR_EXIT_CASE")),
        ready_file_(environment("VELMAR_EXIT_READY_FILE")),
        input_(environment("VELMAR_EXIT_INPUT_DIR")),
        output_(environment("VELMAR_EXIT_OUTPUT_DIR")) {
    // A message box would wait for a click no one gives: every one is recorded and fails the case.
    tk::set_dialogs(&dialogs_);
  }

  /// Starts looking at `app` (the application calls it once, before its event loop).
  void begin(ProductImageApp& app) {
    app_ = &app;
    step_started_ = now();
    poll();
  }

 private:
  enum class Step { window_shown, update_checked, run_started, done };

  static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void poll() {
    try {
      if (!advance()) app_->after(kPollMs, [this] { poll(); });
    } catch (const std::exception& error) {
      finish(std::string("failed: ") + error.what());
    }
  }

  /// One look at the window; true once the driver is done.
  bool advance() {
    if (!dialogs_.calls.empty()) {
      return finish("failed: a message box \"" + dialogs_.calls.front().title +
                    "\": " + dialogs_.calls.front().text);
    }
    if (now() - step_started_ > kStepSeconds) return finish("failed: timed out");
    switch (step_) {
      case Step::window_shown:
        if (app_->winfo_viewable()) next(Step::update_checked);
        return false;
      case Step::update_checked:
        // The check's outcome arms the bar's hide timer: the check has ended.
        if (!app_->update_hide_delay_ms()) return false;
        if (case_ == "update") return finish_update();
        start_run();
        next(Step::run_started);
        return false;
      case Step::run_started:
        return run_ended() && finish_run();
      case Step::done:
        return true;
    }
    return true;
  }

  void next(Step step) {
    step_ = step;
    step_started_ = now();
  }

  /// The entry bundle is installed when the bar reports an entry update.
  bool finish_update() {
    const std::string status = app_->main_window().vars().update_status_var.get();
    if (status == ENTRY_UPDATE_DONE_TEXT || status == ENTRY_AND_RUNTIME_DONE_TEXT)
      return finish("ready: " + status);
    return finish("failed: the update check ended with \"" + status + "\"");
  }

  /// Fills the fields of the case's run and presses the start button.
  void start_run() {
    MainWindowVariables& v = app_->main_window().vars();
    v.output_dir_var.set(output_.string());
    // Results as large as the window makes them, so that their pictures take their time.
    v.image_size_level_var.set("4K");
    app_->main_window().update_linked_image_size();
    if (case_ == "image") {
      v.input_dir_var.set(input_.string());
      v.prompt_source_mode_var.set("手动10条提示词");
      app_->manual_prompts() = {"主图", "场景图"};
      app_->manual_prompts().resize(10);
      app_->main_window().update_prompt_source_ui(app_->main_window_rule_inputs());
    } else if (case_ == "text" || case_ == "video") {
      v.work_mode_var.set(case_ == "text" ? "文生图" : "文生视频");
      app_->main_window().apply_work_mode_ui(app_->main_window_rule_inputs());
      if (case_ == "text") v.text_prompt_count_var.set(kTextPrompts);
      std::string prompts;
      for (int i = 1; i <= kTextPrompts; ++i)
        prompts += "一只猫，第 " + std::to_string(i) + " 张\n\n";
      tk::Text& box = app_->main_window().panels().materials().text_prompt_text();
      box.configure({{"-state", "normal"}});
      box.erase("1.0", "end");
      box.insert("1.0", case_ == "text" ? prompts : "一只猫在草地上奔跑");
    } else {
      throw std::runtime_error("unknown case \"" + case_ + "\"");
    }
    tk::Widget& start = app_->main_window().panels().run_bar().start_btn();
    app_->interp().call({start.path(), "invoke"});
  }

  /// Whether the run's thread has ended and the previews show every result it gave.
  bool run_ended() {
    return !app_->run_worker_slot().alive() && app_->main_window().preview_grid()->pending() == 0 &&
           app_->main_window().panels().run_bar().start_btn().cget("-state").str() == "normal";
  }

  /// The run is over: ready when it saved what it was asked for.
  bool finish_run() {
    const std::vector<std::string> kinds = case_ == "video"
                                               ? std::vector<std::string>{".mp4"}
                                               : std::vector<std::string>{".jpg", ".png"};
    const std::size_t saved = files_below(output_, kinds);
    if (saved == 0) return finish("failed: the run saved nothing in " + output_.string());
    return finish("ready: " + std::to_string(saved) + " files saved");
  }

  bool finish(const std::string& outcome) {
    step_ = Step::done;
    try {
      atomic_replace(ready_file_, outcome + "\n");
    } catch (const std::exception&) {
      // The benchmark sees no outcome and gives the case up at its own time limit.
    }
    return true;
  }

  std::string case_;
  fs::path ready_file_;
  fs::path input_;
  fs::path output_;
  tk::RecordingDialogs dialogs_;
  ProductImageApp* app_ = nullptr;
  Step step_ = Step::window_shown;
  double step_started_ = 0;
};

}  // namespace

int main() {
  velmar::LaunchSteps steps = velmar::sandboxed_launch_steps();
  steps.run_application = [](const std::function<bool()>& ready) {
    ExitDriver driver;
    velmar::run_application(ready, [&driver](velmar::ProductImageApp& app) { driver.begin(app); });
  };
  velmar::run_program(steps);
}
