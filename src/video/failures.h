#pragma once

// How a failed video attempt is treated: whether the references must be uploaded again,
// whether no retry can cure it, and whether the prompt writer must stop at once. The tests
// read the lower-cased message of the failure (marker texts); failures this program
// raises itself for an address it refuses carry their category as a type.
// Thread rule: pure functions; any thread may call them.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace velmar {

/// Why a video attempt failed in a way that no new task can cure.
enum class VideoFailureKind {
  /// A result or redirect address that is not http or https, or a keyed request to an
  /// address that is not https (nor this machine).
  address_refused,
  /// A video larger than the download cap (VIDEO_DOWNLOAD_BYTE_CAP).
  too_large,
  /// A download that outlasted its deadline (a body trickling in): a new task is served the
  /// same way, and the same address again would hold the worker as long once more.
  overdue,
  /// The video could not be written on this machine: the temporary file could not be
  /// created or written, or the finished file could not be renamed into place (a read-only
  /// or full output folder).
  local_write,
};

/// A failure of a video attempt with its category.
class VideoFailure : public Error {
 public:
  VideoFailure(VideoFailureKind kind, const std::string& message,
               std::exception_ptr cause = nullptr)
      : Error(message, std::move(cause)), kind_(kind) {}
  VideoFailureKind kind() const { return kind_; }

 private:
  VideoFailureKind kind_;
};

/// A failed download of a task the service has completed (and charged for). No new task is
/// ever made for it: a new creation would buy the same video again, most likely from the
/// same failing host. The message is the download's own failure text; the cause is that
/// failure.
class VideoDownloadFailure : public Error {
 public:
  VideoDownloadFailure(std::string task_id, const std::string& message, std::exception_ptr cause)
      : Error(message, std::move(cause)), task_id_(std::move(task_id)) {}
  /// The service's id of the completed task.
  const std::string& task_id() const { return task_id_; }

 private:
  std::string task_id_;
};

/// How a poll of a task the service accepted ended the attempt.
enum class VideoPollEnd {
  /// The service answered that it has no such task (404, 410) before any poll had the task's
  /// status, or three times in a row after one had: nothing is left to follow, and a new task
  /// may be made for the job.
  gone,
  /// Any other client error of the poll (400 to 499 but 408 and 429): the service refuses to
  /// tell about the task, which may still be made and charged for. No new task is made for
  /// it (unless the service says it could not read the references).
  refused,
  /// The poll's time limit (VIDEO_POLL_LIMIT) passed while the task had not ended, its polls
  /// perhaps meeting only busy replies, lost connections or garbled pages: the task may still
  /// finish and be charged for, so no new task is ever made for it.
  overdue,
};

/// A poll of an accepted task ended the attempt. The message is the protocol's text
/// ("视频任务轮询失败 HTTP <status>: …", "视频任务轮询超过60分钟：<id>").
class VideoPollFailure : public Error {
 public:
  /// `gone_answers`: for a `gone` end after the task's status, the gone answers in a row that
  /// gave it up, as they came; empty otherwise.
  VideoPollFailure(VideoPollEnd end, std::string task_id, int status, const std::string& message,
                   std::vector<int> gone_answers = {})
      : Error(message),
        end_(end),
        status_(status),
        task_id_(std::move(task_id)),
        gone_answers_(std::move(gone_answers)) {}
  VideoPollEnd end() const { return end_; }
  /// The poll's HTTP status; 0 for `overdue`.
  int status() const { return status_; }
  /// The service's id of the task left behind.
  const std::string& task_id() const { return task_id_; }
  /// The repeated gone answers (404, 410) that ended a task whose status was told, in the
  /// order they came; empty when a single answer decided or the end is not `gone`.
  const std::vector<int>& gone_answers() const { return gone_answers_; }

 private:
  VideoPollEnd end_;
  int status_;
  std::string task_id_;
  std::vector<int> gone_answers_;
};

/// The line that tells that the video of task `task_id` was made and charged for but could
/// not be saved, and that no new task is made for it.
std::string paid_video_lost_line(std::string_view prefix, std::string_view task_id);

/// The line for a failure that ends a job while its task stays at the service, naming the
/// task id, or none for any other failure: a paid video not saved (VideoDownloadFailure, the
/// `paid_video_lost_line`), a task past the poll's time limit, a poll the service refused.
std::optional<std::string> task_left_at_service_line(std::string_view prefix,
                                                     const std::exception& failure);

/// The line that tells that the task of `failure` is given up and a new one made for the
/// job, with the reason: the poll's status, or the repeated gone answers as they came.
std::string abandoned_task_line(std::string_view prefix, const VideoPollFailure& failure);

/// Whether a failed attempt may not be answered with a new (paid) task: true for every
/// VideoFailure, every VideoDownloadFailure (the task was completed and charged for) and
/// every VideoPollFailure but `gone` (the task may still be charged for), and
/// when the lower-cased message holds one of the 21 markers of an explicit refusal (content policy,
/// invalid request or parameter, authentication, exhausted account), e.g. "http 400",
/// "unsupported", "余额不足".
bool _video_failure_is_non_retryable(const std::exception& exc);
bool _video_failure_is_non_retryable(std::string_view message);

/// True when the lower-cased message holds one of the 10 markers of a reference image
/// that the service could not upload, download or reach; never for a VideoDownloadFailure
/// (the references were read: the video was made) nor for an `overdue` VideoPollFailure (its
/// text is this program's own).
bool _video_failure_needs_reference_reupload(const std::exception& exc);
bool _video_failure_needs_reference_reupload(std::string_view message);

/// True when the lower-cased text of a failed chat attempt of the prompt writer holds one
/// of its 6 fatal markers ("model_not_found", "no available channel", "invalid token",
/// "unauthorized", "http 401", "http 403").
bool video_writer_failure_is_fatal(std::string_view message);

}  // namespace velmar
