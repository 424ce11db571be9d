/*
 * Turns empty JSON values into empty text, so that whoever handles a finished but undownloaded
 * result has only "" to test for.
 */
#include "records/failures.h"

#include "base/values.h"

namespace velmar {

namespace {
// Emptiness is tested before converting, because null has a text form of its own.
std::string empty_or_text(const Json& value) {
  return is_truthy(value) ? text_form(value) : std::string();
}
}  // namespace

CompletedResultPending::CompletedResultPending(const Json& task_id, const std::string& detail,
                                               const Json& result_url)
    : Error(detail), task_id_(empty_or_text(task_id)), result_url_(empty_or_text(result_url)) {}

}  // namespace velmar
