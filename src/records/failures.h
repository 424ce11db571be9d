#pragma once

#include <exception>
#include <string>
#include <utility>

#include "base/errors.h"
#include "base/json.h"

namespace velmar {

// The failures that the image client, the task body and the image save hand to the
// runs, where they take a path of their own instead of the ordinary retry. Each one
// derives directly from the program's general error (`Error`, which carries the message
// and an optional cause) and from none of the others, except that a charged connection
// reset is one kind of task kept at the service.

/// The service refused the task under its content-safety policy.
class ContentSafetyRejected : public Error {
 public:
  using Error::Error;
};

/// The one route for 1K-level requests failed the failure threshold of times in a row;
/// the batch stops.
class PrimaryRouteFailureLimitReached : public Error {
 public:
  using Error::Error;
};

/// The service finished the task but its result was not downloaded in time; the
/// image must not be generated again.
class CompletedResultPending : public Error {
 public:
  /// `task_id` and `result_url` keep the text form of the given values, the empty text
  /// for an empty value (null, "", 0, false, empty list or record).
  CompletedResultPending(const Json& task_id, const std::string& detail,
                         const Json& result_url = "");

  const std::string& task_id() const { return task_id_; }
  const std::string& result_url() const { return result_url_; }

 private:
  std::string task_id_;
  std::string result_url_;
};

/// A task the service accepted (and may charge for) that the call stops following without
/// its result: still unfinished when the poll's time limit ran out, or a poll refused with a
/// client error that another request cannot cure. The task is left at the service: it is
/// never created again in this run, and a continuation polls its id again.
class TaskKeptAtService : public Error {
 public:
  /// `task_id`: the service's id of the task; "" when the call never learnt it.
  TaskKeptAtService(const std::string& message, std::string task_id,
                    std::exception_ptr cause = nullptr)
      : Error(message, std::move(cause)), task_id_(std::move(task_id)) {}

  const std::string& task_id() const { return task_id_; }

 private:
  std::string task_id_;
};

/// A connection reset (10054) after the service had accepted the task; the task is not
/// submitted again.
class ChargedConnectionReset : public TaskKeptAtService {
 public:
  explicit ChargedConnectionReset(const std::string& message, std::exception_ptr cause = nullptr,
                                  std::string task_id = "")
      : TaskKeptAtService(message, std::move(task_id), std::move(cause)) {}
};

/// The service answered that a task it had accepted in this call failed: its own word, after
/// which a new request may succeed.
class TaskFailedAtService : public Error {
 public:
  TaskFailedAtService(const std::string& message, std::string task_id,
                      std::exception_ptr cause = nullptr)
      : Error(message, std::move(cause)), task_id_(std::move(task_id)) {}

  const std::string& task_id() const { return task_id_; }

 private:
  std::string task_id_;
};

/// The service returned the image, but writing it to disk failed.
class GeneratedImageSaveError : public Error {
 public:
  using Error::Error;
  /// `task_id`: the service's id of the finished task the image came from, so that it can be
  /// fetched again; "" for an image that came back without one.
  GeneratedImageSaveError(const std::string& message, std::string task_id, std::exception_ptr cause)
      : Error(message, std::move(cause)), task_id_(std::move(task_id)) {}

  const std::string& task_id() const { return task_id_; }

 private:
  std::string task_id_;
};

}  // namespace velmar
