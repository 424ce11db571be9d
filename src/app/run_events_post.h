#pragma once

// The window's side of the runs' events: each call of a run thread becomes a line of the
// window log, a counter command of the log queue, a run-log entry or a window call posted
// through the application object's handle (`AppLink`), so a run that reports after the
// window is gone touches nothing freed. Run-log entries go to the run logs directly (the
// writer is shared with the window and outlives it).
//
// Thread rule: every member is called from run and task threads at the same time; the
// window calls they post run on the event-loop thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_link.h"
#include "logs/run_log.h"
#include "runs/run_control.h"
#include "runs/run_events.h"
#include "runs/worker_slot.h"
#include "video/run_worker.h"
#include "workspace_logic/run_mirror.h"

namespace velmar {

/// How a run ended, in the task page's terms.
RunEndKind mirror_run_end(runs::RunEnd how);

/// The events of one image-to-image or text-to-image run.
class WindowRunEvents : public runs::RunEvents {
 public:
  /// `liveness` is the run's handle in the worker slot: it ends with the run. The end of
  /// an image-to-image run gives back the resume button too (`image_run`); the end of a
  /// text-to-image run leaves it to the work mode.
  WindowRunEvents(std::shared_ptr<AppLink> link, std::shared_ptr<logs::RunLogWriter> run_logs,
                  std::shared_ptr<runs::WorkerLiveness> liveness, bool image_run);
  ~WindowRunEvents() override;

  void log_line(const std::string& message) override;
  void begin_run_log(std::string_view mode) override;
  void run_log_line(const std::string& message) override;
  void progress(std::optional<long long> maximum, long long value) override;
  void background_waiting(int delta) override;
  void preview_ready(const std::filesystem::path& path) override;
  void status_text(const std::string& status) override;
  void notice(runs::NoticeKind kind, const std::string& title, const std::string& text) override;
  /// The end of a run stopped by the user goes into the window log as the task page's line.
  void ended_as(runs::RunEnd how, long long unfinished, bool resumable,
                long long at_service) override;
  void run_ended(bool owns_slot) override;

 private:
  std::shared_ptr<AppLink> link_;
  std::shared_ptr<logs::RunLogWriter> run_logs_;
  std::shared_ptr<runs::WorkerLiveness> liveness_;
  const bool image_run_;
  std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::optional<std::filesystem::path> run_log_;
};

/// The events of one video run, whose run log the start has begun.
class WindowVideoEvents : public VideoRunEvents {
 public:
  WindowVideoEvents(std::shared_ptr<AppLink> link, std::shared_ptr<logs::RunLogWriter> run_logs,
                    std::filesystem::path run_log, std::shared_ptr<runs::RunControl> control,
                    std::shared_ptr<runs::WorkerLiveness> liveness);
  ~WindowVideoEvents() override;

  void video_log(const std::string& line) override;
  void window_log(const std::string& line) override;
  void detail(const std::string& line) override;
  void progress(int value) override;
  void preview_ready(const std::filesystem::path& video) override;
  void crash(const std::string& message) override;
  /// Ends the run in the slot; the start and stop buttons are reset only while `run_id`
  /// is still the newest run.
  void run_ended(long long run_id) override;

 private:
  std::shared_ptr<AppLink> link_;
  std::shared_ptr<logs::RunLogWriter> run_logs_;
  const std::filesystem::path run_log_;
  std::shared_ptr<runs::RunControl> control_;
  std::shared_ptr<runs::WorkerLiveness> liveness_;
};

}  // namespace velmar
