/*
 * Turns a captured exception into what a run acts on: a class, a kept task's id, a text for the
 * log, or the failure raised again with an id added. The functions taking a pointer rethrow it
 * inside a try block and let the first matching handler decide, so handler order is part of the
 * logic. generate_mapping_resets works earlier, around the request itself, and raises the
 * ChargedConnectionReset that the others recognise.
 */
#include "runs/failure_classes.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "images/upload.h"
#include "records/failures.h"
#include "runs/task_body.h"

namespace velmar::runs {

namespace {

/// The failure's type without its namespaces ("ChargedConnectionReset").
std::string type_name(const std::exception& error) {
  int status = 0;
  const char* mangled = typeid(error).name();
  // __cxa_demangle returns a buffer from malloc, so it must be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  const std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

FailureClass classify_failure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TaskStopped&) {
    return FailureClass::stopped_before_send;
  } catch (const PrimaryRouteFailureLimitReached&) {
    return FailureClass::primary_limit;
  } catch (const CompletedResultPending&) {
    return FailureClass::result_pending;
  } catch (const GeneratedImageSaveError&) {
    return FailureClass::save_failed;
  } catch (const ChargedConnectionReset&) {
    // A charged reset also counts as a task kept at the service, so this handler must stay above
    // the TaskKeptAtService one.
    return FailureClass::connection_reset;
  } catch (const TaskKeptAtService&) {
    return FailureClass::kept_at_service;
  } catch (const UnreadableReference&) {
    return FailureClass::unreadable_input;
  } catch (const std::exception& other) {
    return is_content_safety_error(other) ? FailureClass::content_policy : FailureClass::ordinary;
  } catch (...) {
    return FailureClass::ordinary;
  }
}

std::string kept_task_id(const std::exception_ptr& error) {
  try {
    // A null pointer skips the rethrow and yields the empty id.
    if (error) std::rethrow_exception(error);
  } catch (const TaskKeptAtService& kept) {
    return kept.task_id();
  } catch (...) {
  }
  return "";
}

// Failures of other types match no handler and leave through the rethrow itself, so control never
// returns.
void rethrow_naming_kept_task(const std::exception_ptr& failure, const std::string& task_id) {
  if (task_id.empty()) std::rethrow_exception(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const ChargedConnectionReset& reset) {
    if (!reset.task_id().empty()) throw;
    // A reset without an id, given task_1, leaves as a new exception with the same text and cause,
    // naming task_1.
    throw ChargedConnectionReset(reset.what(), reset.cause(), task_id);
  } catch (const TaskKeptAtService& kept) {
    if (!kept.task_id().empty()) throw;
    throw TaskKeptAtService(kept.what(), task_id, kept.cause());
  }
}

std::string failure_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    std::string text = strip(failure.what());
    if (!text.empty()) return text;
    // Quotes the untrimmed text, so a message of three spaces stays visible in the log.
    return type_name(failure) + "(" + text_repr(failure.what()) + ")";
  } catch (...) {
    return "未知错误()";
  }
}

std::string generate_mapping_resets(const std::function<std::string()>& request) {
  try {
    return request();
  } catch (const CompletedResultPending&) {
    throw;
  } catch (const PrimaryRouteFailureLimitReached&) {
    throw;
  } catch (const TaskKeptAtService&) {
    throw;
  } catch (const std::exception& error) {
    // Tested before the reset, so a failure matching both stays a content refusal.
    if (is_content_safety_error(error)) throw;
    if (is_connection_reset_10054(error)) {
      throw ChargedConnectionReset(std::string(CONNECTION_RESET_PREFIX) + error.what(),
                                   std::current_exception());
    }
    throw;
  }
}

}  // namespace velmar::runs
