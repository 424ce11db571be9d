#pragma once

// What a run tells whoever shows it. The runs of this folder never touch the window: every
// line, count, preview, status and message box goes through `RunEvents`, which the window
// implements by posting onto its queues (the log queue and the UI queue) and tests implement
// by recording.
//
// Thread rule: a run calls its events from its run thread and from its task threads at the
// same time; an implementation must be thread safe and must not block for long.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::runs {

/// The two kinds of message box a run asks for (shown by the event loop without parent).
enum class NoticeKind { information, warning };

/// How a run ended, as the run says before its thread ends.
enum class RunEnd {
  /// Not said (yet): the run is going.
  none,
  /// The rounds ran to their end.
  finished,
  /// The stop button.
  stopped_by_user,
  /// The run stopped itself (the primary route's failure limit).
  stopped_by_program,
  /// A failure of the run itself.
  failed,
  /// The run refused its work before it sent anything (no batch to continue, images moved,
  /// no readable product image, no task, a fixed reference missing): a box or the run log
  /// says why.
  refused,
};

/// See the file comment.
class RunEvents {
 public:
  virtual ~RunEvents() = default;

  /// A line of the window log (`ProductImageApp.log`): the window adds the time.
  virtual void log_line(const std::string& message) = 0;
  /// Begins this run's log file, whose first line is "开始运行，模式：<mode>"; the later
  /// `run_log_line`s of the run go into it.
  virtual void begin_run_log(std::string_view mode) = 0;
  /// A line of the run's log file (`run_log`).
  virtual void run_log_line(const std::string& message) = 0;
  /// The progress bar: its maximum when given, and its value.
  virtual void progress(std::optional<long long> maximum, long long value) = 0;
  /// A change of the background-waiting count: +1 when a task moves to background waiting,
  /// -1 when such a task reports.
  virtual void background_waiting(int delta) = 0;
  /// An image was saved: the preview grid may show it (`_add_main_preview`).
  virtual void preview_ready(const std::filesystem::path& path) = 0;
  /// The batch's progress status that was just written ("运行中", "已中断，下次可继续", ...).
  virtual void status_text(const std::string& status) = 0;
  /// A message box the run asks for.
  virtual void notice(NoticeKind kind, const std::string& title, const std::string& text) = 0;
  /// How the run ended and how many of its tasks are left without an image, said once by
  /// the run at its real end (after the last task it had sent has reported, before
  /// `run_ended`), whether or not it is still the newest run; `resumable`: "继续未完成" can
  /// take up what it left (not once a newer run began a new batch of the same records, which
  /// "继续未完成" then opens); `at_service`: how many of the `unfinished` the service has
  /// accepted and the records name, so that a continuation fetches them without paying again
  /// (0 for a run that keeps no records). The window writes the end of a run stopped by the
  /// user into its log; the other ends have lines of their own. A run stopped while it waited
  /// for an older run's records says nothing here: that older run says the batch's end.
  virtual void ended_as(RunEnd how, long long unfinished, bool resumable, long long at_service) = 0;
  /// The run's body has ended. `owns_slot`: it was still the newest run, and `pause_flag` is
  /// already cleared; the window then enables the start and resume buttons and disables the
  /// pause button (text "暂停") and the stop button. Called once, last.
  virtual void run_ended(bool owns_slot) = 0;
};

}  // namespace velmar::runs
