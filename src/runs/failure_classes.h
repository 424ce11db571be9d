#pragma once

// The classes of a failed task that take a road of their own in a run, tested in the order
// the result handler takes them, and the text of a failure for the run log.
//
// Pure functions; any thread.

#include <exception>
#include <functional>
#include <string>

namespace velmar::runs {

/// How a failed task is handled.
enum class FailureClass {
  /// "任务已停止": the task saw the stop before it sent anything (TaskStopped).
  stopped_before_send,
  /// PrimaryRouteFailureLimitReached: the batch stops.
  primary_limit,
  /// CompletedResultPending: recorded as a pending download, not sent again in this run.
  result_pending,
  /// GeneratedImageSaveError: ended for this run.
  save_failed,
  /// ChargedConnectionReset: kept at the service, ended for this run.
  connection_reset,
  /// Any other TaskKeptAtService (still unfinished at the poll's time limit, a poll refused
  /// with a client error): kept at the service, ended for this run, polled by a continuation.
  kept_at_service,
  /// UnreadableReference: a reference that is no image; nothing was sent, and no retry can
  /// cure it: ended for this run.
  unreadable_input,
  /// ContentSafetyRejected or a content-policy text: deferred to the content-policy rounds.
  content_policy,
  /// Everything else: retried up to 5 times.
  ordinary,
};

/// The class of `error` (non-null).
FailureClass classify_failure(const std::exception_ptr& error);

/// The service's id of the task a TaskKeptAtService (or ChargedConnectionReset) left at the
/// service; "" for any other failure or when the call never learnt it.
std::string kept_task_id(const std::exception_ptr& error);

/// Raises `failure` again; a task kept at the service (a charged reset among them) that never
/// learnt its id is raised as the same kind of failure naming `task_id`, the id the service
/// accepted the request as ("" when it accepted none).
[[noreturn]] void rethrow_naming_kept_task(const std::exception_ptr& failure,
                                           const std::string& task_id);

/// `err_text`: the failure's text trimmed; when that is empty, a representation naming its
/// type and its text ("Error('   ')").
std::string failure_text(const std::exception_ptr& error);

/// Runs one image request: a connection reset (10054) becomes a ChargedConnectionReset with
/// the failure as its cause; pending results, the failure limit, tasks kept at the service
/// (charged resets among them), content refusals and every other failure pass through
/// unchanged.
std::string generate_mapping_resets(const std::function<std::string()>& request);

}  // namespace velmar::runs
