#pragma once

// What the half-price batch mode needs of the application object, as two small interfaces the
// window implements: `BatchModeHost`, used on the event-loop thread by the commands and by the
// calls that workers post, and `BatchWorkerLink`, the only thing a worker thread holds.
//
// The link outlives the window: the window hands it out as a shared handle, and after the
// window is gone its log lines and posted calls are dropped, so a worker that ends late never
// touches freed memory.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "batch_mode/job_files.h"
#include "runs/worker_slot.h"
#include "settings/settings_record.h"

namespace velmar::batch {

/// The toolkit's two button states.
enum class ButtonState { normal, disabled };

/// The three buttons the mode sets.
enum class BatchButton {
  /// "开始批量生成" (`start_btn`).
  start,
  /// "查询结果" (`batch_query_btn`), created disabled and never placed.
  query,
  /// "停止" (`stop_btn`).
  stop,
};

class BatchModeHost;

/// A call a worker has run on the event-loop thread.
using HostCall = std::function<void(BatchModeHost& host)>;

/// The worker threads' way to the window. Every member may be called from any thread.
class BatchWorkerLink {
 public:
  virtual ~BatchWorkerLink() = default;
  /// Puts one line into the window log (`log`: the display scrubber applies there). Never
  /// blocks for long and never throws.
  virtual void log(std::string_view message) = 0;
  /// Has `call` run on the event-loop thread at the queue pump's next turn, in the order
  /// posted (through the application's UI-queue poster); a call that throws is logged by the
  /// pump ("界面更新失败，已忽略：") and the pump goes on. Dropped when the window is gone.
  /// Never throws.
  virtual void post(HostCall call) = 0;
  /// Whether the run stop flag (`stop_flag`) is set.
  virtual bool stop_requested() const = 0;
};

/// The application object as the mode's commands and posted calls see it. Event-loop thread
/// only.
class BatchModeHost {
 public:
  virtual ~BatchModeHost() = default;
  /// A new `Settings` record collected from the window (`collect_settings`).
  virtual Settings collect_settings() = 0;
  /// The application's worker slot (`worker`).
  virtual runs::WorkerSlot& worker() = 0;
  /// The link handed to the worker threads (and used for the commands' own log lines).
  virtual std::shared_ptr<BatchWorkerLink> worker_link() = 0;
  /// Clears the run stop flag before a submission starts.
  virtual void clear_stop_flag() = 0;
  /// Sets one button's "state" option.
  virtual void set_button_state(BatchButton button, ButtonState state) = 0;
  /// Sets the progress bar's "maximum" option.
  virtual void set_progress_maximum(double maximum) = 0;
  /// Sets the progress bar's "value" option.
  virtual void set_progress_value(double value) = 0;
  /// The text of the generation-mode variable (`generation_mode_var`), as it is.
  virtual std::string generation_mode() = 0;
  /// The job memory (`current_batch_job_file`).
  virtual BatchJobMemory& job_memory() = 0;
  /// The application's own `Settings` record (`settings`), not a collected copy.
  virtual const Settings& app_settings() = 0;
  /// Writes `settings` to the settings file (records `save_settings`). Throws Error.
  virtual void save_settings(const Settings& settings) = 0;
  /// Sets `members` in the application's own record, each in its place
  /// (`assign_settings_members`), then writes that record to the settings file. Throws Error
  /// (the record keeps the members).
  virtual void save_settings_members(const Json& members) = 0;
};

}  // namespace velmar::batch
