#pragma once

// Test support of the main window's runs: a main window under Xvfb whose built-in image
// service is the fake image service on loopback, a run clock a thousand times faster than
// real time, an input folder of product photos, and a pump that runs the window's queues
// until a condition holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_test_support.h"
#include "image_client/test_support.h"
#include "records/builtin_services.h"
#include "runs/test_support.h"
#include "runs/text_run.h"
#include "testing/fake_image_service.h"

namespace velmar::testing {

/// The width a JPEG's frame header gives, or 0.
inline int jpeg_width(const std::string& jpeg) {
  for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(jpeg[k]); };
    if (byte(at) == 0xFF && byte(at + 1) >= 0xC0 && byte(at + 1) <= 0xC2)
      return byte(at + 7) << 8 | byte(at + 8);
  }
  return 0;
}

/// Whether a creation request sends a photo `width` pixels wide, with the prompt `prompt`
/// unless that is empty: a test tells its products apart by their photos' sizes.
inline bool sends_photo(const FakeRequest& request, int width, const std::string& prompt = "") {
  bool photo = false;
  bool words = prompt.empty();
  for (const FakePart& part : request.parts) {
    photo = photo || (part.name == "image" && jpeg_width(part.content) == width);
    words = words || (part.name == "prompt" && part.content == prompt);
  }
  return photo && words;
}

/// The longest a test waits for what it expects from a run, in seconds of real time: far
/// beyond what a loaded machine takes, and well below the time-out of the test program, so
/// that a wait that fails names its line and the run log instead of ending as a time-out.
inline constexpr double WAIT_LIMIT_SECONDS = 60;

/// See the file comment.
class RunWindow {
 public:
  /// `clock_factor`: how many times faster than real time the run's clock goes.
  explicit RunWindow(FakeImageServiceOptions options = {.polls_until_done = 1},
                     double clock_factor = 1000)
      : service(options), clock(clock_factor) {
    BuiltinServices services = *builtin_services();
    services.builtin_api_key = "sk-test";
    services.builtin_edit_url = service.base_url();
    services.builtin_generation_url = service.base_url();
    replace_builtin_services(services);
    window = std::make_unique<MainWindowFixture>();
    for (const char* name : {"cup.png", "mug.png"}) {
      window->dir_.write(std::filesystem::path("in") / name, fake_png_bytes(16, 16));
    }
    ProductImageApp& a = app();
    a.seams().clock = &clock;
    a.seams().failure_threshold = [] { return 10LL; };
    const std::string base = service.base_url();
    a.seams().make_generator = [base](const ImageClientSettings& client) {
      static test_client::InstantClock client_clock;
      ImageClientSettings local = client;
      local.base_url = base;
      local.send_system = test_client::no_system_route;
      local.clock = &client_clock;
      return runs::make_client_image_generator(local);
    };
    a.seams().result_saved = [this](const std::filesystem::path& path) {
      std::lock_guard lock(mutex_);
      saved_.push_back(path);
    };
    MainWindowVariables& v = a.main_window().vars();
    v.input_dir_var.set(input().string());
    v.output_dir_var.set(output().string());
    v.prompt_source_mode_var.set("手动10条提示词");
    a.manual_prompts() = {"主图", "场景图"};
    a.manual_prompts().resize(10);
  }
  /// Destroys the window, then waits for its runs to end (they use the fake and clock).
  ~RunWindow() {
    const std::shared_ptr<runs::RunControl> control = app().run_slot();
    const std::shared_ptr<runs::WorkerLiveness> live = app().run_worker_slot().current();
    window.reset();
    service.release_creations();
    if (live) live->wait_ended(std::chrono::seconds(60));
    runs::test::RecordingEvents::eventually([&] { return !control->active(); }, 60);
    runs::wait_for_text_runs(real_clock(), 60);
  }

  ProductImageApp& app() { return *window->app; }
  RunBar& bar() { return app().main_window().panels().run_bar(); }
  std::filesystem::path input() const { return window->dir_ / "in"; }
  std::filesystem::path output() const { return window->dir_ / "out"; }
  tk::RecordingDialogs& dialogs() { return window->dialogs; }

  /// Lets the run's time go at the real rate while its waits still pass a thousand times
  /// faster: a task held at the service then stays far from the move to background waiting
  /// (180 s of the run's time), which would free its place for the next task, however slow
  /// the machine is. For a run started after the call.
  void run_time_at_real_rate() { app().seams().clock = &real_rate_clock_; }

  /// Presses a button as a click would.
  void press(tk::Widget& button) { window->interp->call({button.path(), "invoke"}); }
  std::string state(tk::Widget& widget) { return widget.cget("-state").str(); }
  std::string text(tk::Widget& widget) { return widget.cget("-text").str(); }

  /// Runs the event loop and the queue pump until `done()` holds (at most `seconds` of
  /// real time); collects the window log.
  bool pump_until(const std::function<bool()>& done, double seconds = WAIT_LIMIT_SECONDS) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      pump_once();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void pump_once() {
    window->interp->update();
    app()._drain_log_queue();
  }
  /// Pumps until the worker slot's thread has ended, then once more for its last posts,
  /// then until the preview grid has shown every result it was given; all within `seconds`
  /// of real time.
  bool wait_run_ended(double seconds = WAIT_LIMIT_SECONDS) {
    const auto start = std::chrono::steady_clock::now();
    const bool ended = pump_until([this] { return !app().run_worker_slot().alive(); }, seconds);
    pump_once();
    const double left =
        seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ended &&
           pump_until([this] { return app().main_window().preview_grid()->pending() == 0; },
                      std::max(left, 0.0));
  }
  /// Whether the window log showed `part` so far.
  bool logged(const std::string& part) {
    pump_once();
    return app().main_window().panels().prompt_source().log_text().get().find(part) !=
           std::string::npos;
  }

  /// The results the runs told the window of.
  std::vector<std::filesystem::path> saved() {
    std::lock_guard lock(mutex_);
    return saved_;
  }
  /// The image files below the output folder.
  std::vector<std::filesystem::path> images() const {
    std::vector<std::filesystem::path> found;
    if (!std::filesystem::exists(output())) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(output())) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".jpg" || ext == ".png"))
        found.push_back(entry.path());
    }
    return found;
  }
  /// The text of the newest run log.
  std::string run_log() {
    const auto path = app().current_run_log_file();
    return path ? read_text(*path) : std::string();
  }
  static std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test_client::ServicesGuard services;
  FakeImageService service;
  runs::test::FastClock clock;
  std::unique_ptr<MainWindowFixture> window;

 private:
  runs::test::FastClock real_rate_clock_{1000, 1};
  std::mutex mutex_;
  std::vector<std::filesystem::path> saved_;
};

}  // namespace velmar::testing
