#pragma once

// What the hosts of the other pages (the title writer page, the separate text-to-image and
// video windows, the half-price mode) need of the application object: its queue, theme and
// settings record, the main window's current choices, the thumbnail worker, the run logs, the
// run slot and the run bar. The application object implements it; the hosts hold nothing else of
// it, so they know neither its panels nor its variables.
//
// Thread rule: event-loop thread only, except the UI queue (and its posters), which takes
// calls from any thread.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "batch_mode/host.h"
#include "batch_mode/job_files.h"
#include "images/thumbnail_worker.h"
#include "runs/worker_slot.h"
#include "settings/settings_record.h"
#include "text_to_image/host.h"
#include "title_writer/title_writer_app.h"
#include "tk/ui_queue.h"
#include "tk/widget.h"

namespace velmar {

/// See the file comment.
class PageHostsApp {
 public:
  virtual ~PageHostsApp() = default;

  /// The root window the separate windows open beside.
  virtual tk::Widget& host_window() = 0;
  /// The UI queue drained by the main window's pump.
  virtual tk::UiQueue& window_ui_queue() = 0;
  /// The current look, "dark" or "light".
  virtual std::string current_theme() const = 0;
  /// The settings record in memory (read at a page's build, replaced by saves).
  virtual Settings& settings_in_memory() = 0;

  /// The title keys held now: the OpenAI key under "openai", the Volcengine key under
  /// "volcengine".
  virtual titles::TitleKeys title_keys_now() const = 0;

  /// The main window's choices a new text-to-image window starts from.
  virtual TextToImageMainChoices text_to_image_main_choices() = 0;
  /// The main window's output folder as its box holds it.
  virtual std::string main_output_dir() = 0;
  /// The worker (with its cache) that decodes the window's thumbnails off the event loop; null
  /// before the main window's controls are built.
  virtual std::shared_ptr<ThumbnailWorker> thumbnail_worker() = 0;
  /// Begins a run log for `mode`, which becomes the current one.
  virtual std::filesystem::path begin_run_log(std::string_view mode) = 0;
  /// Appends `line` to the run log at `path`.
  virtual void write_run_log_line(const std::filesystem::path& path, std::string_view line) = 0;

  /// The settings collected from the main window.
  virtual Settings collect_settings() = 0;
  /// The one worker slot the runs and the half-price jobs share.
  virtual runs::WorkerSlot& run_worker_slot() = 0;
  /// Clears the run slot's stop flag.
  virtual void clear_run_stop_flag() = 0;
  /// The link a half-price worker holds; `host` is used only in calls posted to the window.
  virtual std::shared_ptr<batch::BatchWorkerLink> batch_worker_link(batch::BatchModeHost& host) = 0;
  /// Enables or disables one of the run bar's buttons the half-price mode drives.
  virtual void set_run_button_state(batch::BatchButton button, batch::ButtonState state) = 0;
  /// The run bar's progress maximum and value.
  virtual void set_run_progress_maximum(double maximum) = 0;
  virtual void set_run_progress_value(double value) = 0;
  /// The main window's generation mode label.
  virtual std::string current_generation_mode() = 0;
  /// The half-price job memory.
  virtual batch::BatchJobMemory& batch_job_store() = 0;
};

}  // namespace velmar
