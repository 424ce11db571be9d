/*
 * Turns what run threads report into window log lines, run-log entries and calls posted to the
 * event-loop thread. One class serves image and text runs, the other video runs; both hold shared
 * handles to the link, the log writer and the run's liveness. Posted calls capture values and
 * never the event object, since they may run after it is destroyed. A run's end first posts the
 * button reset, if it is due, and then ends the liveness.
 */
#include "app/run_events_post.h"

#include <utility>

#include "app/product_image_app.h"
#include "base/errors.h"
#include "base/program_thread.h"
#include "main_window/work_mode.h"
#include "tk/dialogs.h"

namespace velmar {

// The switch has no default, so a compiler can warn when a new end is added without a case.
// `none`, or a value outside the enum, falls through to the final return.
RunEndKind mirror_run_end(runs::RunEnd how) {
  switch (how) {
    case runs::RunEnd::finished:
      return RunEndKind::finished;
    case runs::RunEnd::stopped_by_user:
      return RunEndKind::stopped_by_user;
    case runs::RunEnd::stopped_by_program:
      return RunEndKind::stopped_by_program;
    case runs::RunEnd::failed:
      return RunEndKind::failed;
    case runs::RunEnd::refused:
      return RunEndKind::refused;
    case runs::RunEnd::none:
      break;
  }
  return RunEndKind::none;
}

WindowRunEvents::WindowRunEvents(std::shared_ptr<AppLink> link,
                                 std::shared_ptr<logs::RunLogWriter> run_logs,
                                 std::shared_ptr<runs::WorkerLiveness> liveness, bool image_run)
    : link_(std::move(link)),
      run_logs_(std::move(run_logs)),
      liveness_(std::move(liveness)),
      image_run_(image_run) {}

// A run whose body never reached its end (a failed start) lets go of its slot here.
WindowRunEvents::~WindowRunEvents() { liveness_->end(); }

// Goes through the link and not to the window, so task threads may call it directly.
void WindowRunEvents::log_line(const std::string& message) { link_->log(message); }

// Must come before the first `run_log_line` of the run, because lines sent earlier have no path
// and are dropped. The file name is obtained before the lock is taken, so the mutex covers only
// the assignment.
void WindowRunEvents::begin_run_log(std::string_view mode) {
  std::filesystem::path path = run_logs_->_new_run_log_file(mode);
  std::lock_guard lock(mutex_);
  run_log_ = std::move(path);
}

void WindowRunEvents::run_log_line(const std::string& message) {
  std::optional<std::filesystem::path> path;
  {
    // Copies the path under the lock and writes after releasing it, so task threads don't wait on
    // each other's file writes here.
    std::lock_guard lock(mutex_);
    path = run_log_;
  }
  if (path) run_logs_->_write_run_log(*path, message);
}

void WindowRunEvents::progress(std::optional<long long> maximum, long long value) {
  // An absent maximum stays absent and is not turned into 0; a maximum of 4 with value 1 is passed
  // on as 4.0 and 1.0.
  std::optional<double> top;
  if (maximum) top = static_cast<double>(*maximum);
  link_->post([top, value](ProductImageApp& app) {
    app.main_window().panels().run_bar().show_progress(top, static_cast<double>(value));
  });
}

void WindowRunEvents::background_waiting(int delta) {
  link_->with_app(
      [delta](ProductImageApp& app) { app.window_log().change_background_waiting(delta); });
}

void WindowRunEvents::preview_ready(const std::filesystem::path& path) {
  link_->post([path](ProductImageApp& app) { app._show_saved_result(path); });
}

// The status is the batch's progress text, which the run has written to its file; the
// window shows nothing more of it.
void WindowRunEvents::status_text(const std::string&) {}

void WindowRunEvents::notice(runs::NoticeKind kind, const std::string& title,
                             const std::string& text) {
  // Every kind other than `warning` is shown as an information box.
  const tk::MessageKind box =
      kind == runs::NoticeKind::warning ? tk::MessageKind::warning : tk::MessageKind::info;
  link_->post([box, title, text](ProductImageApp&) {
    tk::dialogs().message_box(nullptr, box, title, text);
  });
}

void WindowRunEvents::ended_as(runs::RunEnd how, long long unfinished, bool resumable,
                               long long at_service) {
  // The other ends have their own window lines (the tasks without an image, the route's
  // failure limit, the failure).
  if (how != runs::RunEnd::stopped_by_user) return;
  // Does not depend on who owns the slot: an older run that left 3 of 4 tasks still reports its
  // own 3 after a newer run began.
  link_->log(ended_status(RunEndKind::stopped_by_user, unfinished, resumable, at_service));
}

void WindowRunEvents::run_ended(bool owns_slot) {
  // A run that lost its slot must not touch the buttons, which now belong to the newer run; its
  // liveness still ends below.
  if (owns_slot) {
    link_->post([image_run = image_run_](ProductImageApp& app) {
      // The mode may have changed since the run's thread ended: "继续未完成" follows it.
      MainWindow& window = app.main_window();
      // True only if the run was image to image and the window is still in that mode when this
      // call executes; a switch to text in between gives false.
      window.panels().run_bar().show_stopped(
          image_run && is_image_to_image_mode(window.vars().work_mode_var.get()));
    });
  }
  liveness_->end();
}

WindowVideoEvents::WindowVideoEvents(std::shared_ptr<AppLink> link,
                                     std::shared_ptr<logs::RunLogWriter> run_logs,
                                     std::filesystem::path run_log,
                                     std::shared_ptr<runs::RunControl> control,
                                     std::shared_ptr<runs::WorkerLiveness> liveness)
    : link_(std::move(link)),
      run_logs_(std::move(run_logs)),
      run_log_(std::move(run_log)),
      control_(std::move(control)),
      liveness_(std::move(liveness)) {}

// Covers a run that never reached `run_ended`. After a normal end this is the second `end()` on
// the same handle, so `end()` has to tolerate repetition.
WindowVideoEvents::~WindowVideoEvents() { liveness_->end(); }

void WindowVideoEvents::video_log(const std::string& line) {
  link_->post([line](ProductImageApp& app) { app._append_video_log(line); });
}

void WindowVideoEvents::window_log(const std::string& line) { link_->log(line); }

// Needs no lock, unlike the image run's log path: this one is fixed at construction.
void WindowVideoEvents::detail(const std::string& line) {
  run_logs_->_write_run_log(run_log_, line);
}

void WindowVideoEvents::progress(int value) {
  link_->post([value](ProductImageApp& app) {
    app.main_window().panels().run_bar().show_progress(std::nullopt, static_cast<double>(value));
  });
}

void WindowVideoEvents::preview_ready(const std::filesystem::path& video) {
  link_->post([video](ProductImageApp& app) { app._show_saved_result(video); });
}

// Wraps the text in an `Error` without throwing it, so the crash is reported as a thread's
// exception would be.
void WindowVideoEvents::crash(const std::string& message) {
  report_thread_error(std::make_exception_ptr(Error(message)));
}

void WindowVideoEvents::run_ended(long long run_id) {
  // `end_run` is called for every ending run, and its result alone decides whether the buttons are
  // reset.
  if (control_->end_run(run_id)) {
    // A video run has no pause: its end gives back start and stop only.
    link_->post(
        [](ProductImageApp& app) { app.main_window().panels().run_bar().show_video_stopped(); });
  }
  liveness_->end();
}

}  // namespace velmar
