#pragma once

// Test support of the page hosts: a stand-in application object (`FakeApp`, every answer set
// by the test and every call recorded) and the fixture of the hosts' tests (a program folder
// and per-user folder of their own, recorded dialogs as the process-wide seam, the shared
// interpreter's root window as the application's window).
//
// Thread rule: event-loop thread, except `FakeApp::write_run_log_line` and `run_log_lines`,
// which take calls from any thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "page_hosts/page_hosts_app.h"
#include "settings/test_support.h"
#include "testing/temp_dir.h"
#include "tk/dialogs.h"
#include "tk/test_interp.h"

namespace velmar::page_hosts_testing {

/// A link that drops what a half-price worker would send; the hosts only hand it on.
class SilentLink : public batch::BatchWorkerLink {
 public:
  void log(std::string_view) override {}
  void post(batch::HostCall) override {}
  bool stop_requested() const override { return false; }
};

/// One run-log line as the application was asked to write it.
struct RunLogLine {
  std::filesystem::path path;
  std::string line;
  bool operator==(const RunLogLine&) const = default;
};

/// The application object as the hosts see it: each answer is a field the test sets, each
/// call is counted or recorded.
class FakeApp : public PageHostsApp {
 public:
  /// `window` is the window the separate windows open beside; `run_logs` the folder the run
  /// logs begun are created in.
  FakeApp(tk::Widget& window, std::filesystem::path run_logs)
      : window_(window), run_logs_(std::move(run_logs)) {}

  tk::Widget& host_window() override { return window_; }
  tk::UiQueue& window_ui_queue() override { return queue; }
  std::string current_theme() const override { return theme; }
  Settings& settings_in_memory() override { return settings; }
  titles::TitleKeys title_keys_now() const override { return keys; }

  TextToImageMainChoices text_to_image_main_choices() override {
    ++main_choices_asked;
    return main_choices;
  }
  std::string main_output_dir() override { return output_dir; }
  /// An empty file "<n>_<mode>.log" in the run-log folder; raises `Error(run_log_refusal)`
  /// instead when that is set.
  std::filesystem::path begin_run_log(std::string_view mode) override {
    if (!run_log_refusal.empty()) throw Error(run_log_refusal);
    begun_run_logs.emplace_back(mode);
    const std::filesystem::path path =
        run_logs_ / (std::to_string(begun_run_logs.size()) + "_" + std::string(mode) + ".log");
    write_file_bytes(path, "");
    return path;
  }
  /// Any thread.
  void write_run_log_line(const std::filesystem::path& path, std::string_view line) override {
    std::lock_guard lock(lines_mutex_);
    lines_.push_back({path, std::string(line)});
  }

  Settings collect_settings() override {
    ++collects;
    return collected;
  }
  runs::WorkerSlot& run_worker_slot() override { return slot; }
  std::shared_ptr<ThumbnailWorker> thumbnail_worker() override { return thumbnails; }
  void clear_run_stop_flag() override { ++stop_flag_clears; }
  std::shared_ptr<batch::BatchWorkerLink> batch_worker_link(batch::BatchModeHost& host) override {
    link_hosts.push_back(&host);
    return link;
  }
  void set_run_button_state(batch::BatchButton button, batch::ButtonState state) override {
    button_states.emplace_back(button, state);
  }
  void set_run_progress_maximum(double maximum) override { progress_maximums.push_back(maximum); }
  void set_run_progress_value(double value) override { progress_values.push_back(value); }
  std::string current_generation_mode() override { return generation_mode; }
  batch::BatchJobMemory& batch_job_store() override { return jobs; }

  /// The run-log lines written so far, oldest first. Any thread.
  std::vector<RunLogLine> run_log_lines() const {
    std::lock_guard lock(lines_mutex_);
    return lines_;
  }

  tk::UiQueue queue;
  std::string theme = "dark";
  Settings settings = Json::object();
  titles::TitleKeys keys;
  TextToImageMainChoices main_choices;
  int main_choices_asked = 0;
  std::string output_dir;
  /// When not empty, `begin_run_log` refuses with this message.
  std::string run_log_refusal;
  std::vector<std::string> begun_run_logs;
  Settings collected = Json::object();
  int collects = 0;
  runs::WorkerSlot slot;
  /// The worker handed to the separate windows; null lets a window make its own.
  std::shared_ptr<ThumbnailWorker> thumbnails;
  int stop_flag_clears = 0;
  std::shared_ptr<batch::BatchWorkerLink> link = std::make_shared<SilentLink>();
  std::vector<batch::BatchModeHost*> link_hosts;
  std::vector<std::pair<batch::BatchButton, batch::ButtonState>> button_states;
  std::vector<double> progress_maximums;
  std::vector<double> progress_values;
  std::string generation_mode;
  batch::BatchJobMemory jobs;

 private:
  tk::Widget& window_;
  std::filesystem::path run_logs_;
  mutable std::mutex lines_mutex_;
  /// Guarded by `lines_mutex_`.
  std::vector<RunLogLine> lines_;
};

/// A hosts test: "program" is the program folder (so saves write "program/settings.json") and
/// "appdata" the per-user folder, both in a temporary folder of the test's own; message boxes
/// go to `dialogs`; the application's window is the shared interpreter's root.
class HostsTest : public ::testing::Test {
 protected:
  HostsTest() { tk::set_dialogs(&dialogs); }
  ~HostsTest() override { tk::set_dialogs(nullptr); }

  std::filesystem::path settings_file() const { return temp / "program" / "settings.json"; }
  /// The settings file as a record, its members in file order.
  Json settings_on_disk() const { return Json::parse(read_file_bytes(settings_file())); }
  /// Takes the program folder away, so that every later save of the settings file fails.
  void lose_program_folder() { std::filesystem::remove_all(temp / "program"); }
  /// Runs the calls queued on the application's queue, as its pump would.
  void drain() {
    for (auto& call : app.queue.take_all()) call();
    interp.update();
  }

  tk::Interp& interp = tk::testing::shared_interp();
  tk::testing::CallbackErrors errors{interp};
  TempDir temp;
  ScopedProgramFolders folders{temp / "program", temp / "appdata"};
  tk::RecordingDialogs dialogs;
  FakeApp app{interp.root(), temp.path()};
};

}  // namespace velmar::page_hosts_testing
