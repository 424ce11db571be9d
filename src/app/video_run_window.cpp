// The main window's video side: the start of a video run from the video work modes and the
// video log view.

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/product_image_app.h"
#include "app/run_events_post.h"
#include "base/text.h"
#include "base/time_format.h"
#include "image_client/errors.h"
#include "prompts/paragraphs.h"
#include "records/builtin_services.h"
#include "records/settings_file.h"
#include "settings/video_options_parse.h"
#include "tk/dialogs.h"
#include "video/output_folder.h"
#include "video/run_start.h"
#include "video/run_worker.h"

namespace velmar {

namespace {

/// The window's events of a video run with the run's last event held back: the run first
/// says how it ended, so that whoever sees the run gone reads its end. Called on the run's
/// thread only.
class VideoEndHold : public VideoRunEvents {
 public:
  explicit VideoEndHold(VideoRunEvents& window) : window_(window) {}

  void video_log(const std::string& line) override { window_.video_log(line); }
  void window_log(const std::string& line) override { window_.window_log(line); }
  void detail(const std::string& line) override { window_.detail(line); }
  void progress(int value) override { window_.progress(value); }
  void preview_ready(const std::filesystem::path& video) override { window_.preview_ready(video); }
  void crash(const std::string& message) override {
    crashed_ = true;
    window_.crash(message);
  }
  /// Held: `end` passes it on.
  void run_ended(long long) override {}

  /// Sets how the run ended and the jobs it left without a video (nothing continues them),
  /// then ends the run in the window.
  void end(runs::RunControl& control, const std::shared_ptr<StopEvent>& stop,
           const VideoRunSummary& summary, long long run_id) {
    const runs::RunEnd how = crashed_         ? runs::RunEnd::failed
                             : stop->is_set() ? runs::RunEnd::stopped_by_user
                                              : runs::RunEnd::finished;
    control.set_run_end(stop, how, summary.jobs - summary.success, false);
    window_.run_ended(run_id);
  }

 private:
  VideoRunEvents& window_;
  bool crashed_ = false;
};

}  // namespace

void ProductImageApp::_start_main_video_generation(const Settings& settings) {
  VideoStartInput input;
  input.options = parse_video_run_options(settings);
  input.extra_text = strip(main_window_->panels().materials().text_prompt_text().get("1.0", "end"));
  input.prompts = parse_text_prompt_paragraphs(input.extra_text);
  auto planned = plan_video_run(input);
  if (const auto* refusal = std::get_if<VideoStartRefusal>(&planned)) {
    tk::dialogs().message_box(this, tk::MessageKind::warning, refusal->title, refusal->text);
    return;
  }
  VideoRunValues values = std::get<VideoRunValues>(std::move(planned));
  // A folder that cannot be made or takes no file would lose every paid video: refuse before
  // anything is sent.
  const std::string unwritable = prepare_output_folder(values.output_dir);
  if (!unwritable.empty()) {
    tk::dialogs().message_box(this, tk::MessageKind::warning, OUTPUT_FOLDER_REFUSAL_TITLE,
                              unwritable);
    return;
  }
  save_settings(settings);

  const runs::RunTicket ticket = run_control->begin_run();
  values.run_id = ticket.run_id;
  RunBar& bar = main_window_->panels().run_bar();
  try {
    bar.show_video_running();
    tk::Text& video_log = main_window_->panels().video().video_log_text();
    video_log.configure({{"-state", "normal"}});
    video_log.erase("1.0", "end");
    video_log.configure({{"-state", "disabled"}});

    std::shared_ptr<logs::RunLogWriter> run_logs = run_log_writer();
    std::filesystem::path run_log = run_logs->_new_run_log_file(values.mode);
    auto liveness = std::make_shared<runs::WorkerLiveness>();
    auto events = std::make_shared<WindowVideoEvents>(app_link_, run_logs, std::move(run_log),
                                                      run_control, liveness);
    VideoSeams seams = run_seams.video;
    seams.window_log = [link = app_link_](const std::string& line) { link->log(line); };
    runs::start_run_thread(
        *run_control,
        [values = std::move(values), stop = ticket.stop_event, events, seams,
         control = run_control] {
          VideoEndHold held(*events);
          const VideoRunSummary summary = run_video_worker(values, *stop, held, seams);
          held.end(*control, stop, summary, values.run_id);
        },
        "MainVideoGenerationWorker");
    worker.hold(liveness);
  } catch (...) {
    // A start that failed after the run took the slot gives the buttons back, and the run
    // ends as failed: its error reaches the window log.
    run_control->set_run_end(ticket.stop_event, runs::RunEnd::failed, 0, false);
    bar.show_video_stopped();
    throw;
  }
}

void ProductImageApp::_append_video_log(const std::string& message) {
  try {
    tk::Text& view = main_window_->panels().video().video_log_text();
    const std::string line = "[" +
                             format_time(static_cast<double>(std::time(nullptr)), "%H:%M:%S") +
                             "] " + public_display_text(message) + "\n";
    view.configure({{"-state", "normal"}});
    view.insert("end", line);
    view.see("end");
    view.configure({{"-state", "disabled"}});
  } catch (const tk::TclError&) {
    // A view that is gone loses the line.
  }
}

}  // namespace velmar
