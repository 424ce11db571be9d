/*
 * Runs an update check and turns the resulting status record into a list of steps for the window.
 * Progress reports and the final status leave through the two functions of the posts record, and a
 * check that throws is turned into a status as well, so control reaches the posting of an outcome
 * either way. The plan is a separate function of that status alone and shares no state with the
 * thread.
 */
#include "runtime/visible_update_check.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/errors.h"
#include "base/program_thread.h"
#include "base/values.h"

namespace velmar {
namespace {

bool flag(const UpdateCheckStatus& status, std::string_view key) {
  const Json* value = find_member(status, key);
  return value != nullptr && is_truthy(*value);
}

}  // namespace

void run_visible_update_check(const InAppUpdateCheck& check, const VisibleUpdatePosts& posts) {
  UpdateCheckStatus status;
  try {
    status =
        check([&posts](int value, const std::string& message) { posts.progress(value, message); });
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    report_thread_error(error);
    const std::string text = exception_message(error);
    status = initial_in_app_update_status();
    // The plan reads "error" by truthiness, so an empty text would make a failed check look like
    // one that found nothing: hidden after 1200 ms without a log line, not after 300 ms with one.
    status["error"] = text.empty() ? "更新检查失败。" : text;
  }
  try {
    posts.finish(status);
  } catch (...) {
    // The window is gone or its queue refused the post: nothing is left to show it.
    report_thread_error(std::current_exception());
  }
}

void start_visible_update_check_thread(InAppUpdateCheck check, VisibleUpdatePosts posts) {
  start_program_thread(VISIBLE_UPDATE_THREAD_NAME,
                       [check = std::move(check), posts = std::move(posts)] {
                         run_visible_update_check(check, posts);
                       });
}

int shown_update_progress(double value) {
  // NaN has to be taken out first: std::clamp would hand it through, and converting it to int is
  // undefined.
  if (std::isnan(value)) return 0;
  // The clamp works on the double, so a value outside the range of int, such as 1e12, is already
  // 100 when it is cast.
  return static_cast<int>(std::clamp(std::trunc(value), 0.0, 100.0));
}

std::vector<UpdateFinishStep> plan_visible_update_finish(const UpdateCheckStatus& status) {
  using Kind = UpdateFinishStep::Kind;
  std::vector<UpdateFinishStep> steps;
  if (flag(status, "full_update_started")) {
    steps.push_back({Kind::set_status, 0, std::string(UPDATER_OPENED_TEXT)});
    steps.push_back({Kind::destroy_window_after, 250});
    return steps;
  }
  const bool runtime = flag(status, "runtime_updated");
  const bool entry = flag(status, "entry_updated");
  const bool failed = flag(status, "error");
  if (runtime) {
    steps.push_back({Kind::set_progress, 100});
    steps.push_back({Kind::set_status, 0, std::string(RUNTIME_UPDATE_DONE_TEXT)});
    steps.push_back({Kind::apply_runtime_configuration});
  }
  // With both flags set the runtime steps are already in the plan, so the configuration is applied
  // before the catalog is reloaded, and a single hide step still ends the list.
  if (entry) {
    steps.push_back({Kind::set_progress, 100});
    steps.push_back({Kind::set_status, 0,
                     std::string(runtime ? ENTRY_AND_RUNTIME_DONE_TEXT : ENTRY_UPDATE_DONE_TEXT)});
    steps.push_back({Kind::reload_entry_catalog});
    steps.push_back({Kind::hide_bar_after, 6000});
  } else if (runtime) {
    steps.push_back({Kind::hide_bar_after, 6000});
  } else if (failed) {
    // Reached only when neither update took place; an error beside a finished update adds no step.
    steps.push_back({Kind::log_line, 0, std::string(UPDATE_CHECK_UNAVAILABLE_LINE)});
    steps.push_back({Kind::hide_bar_after, 300});
  } else {
    steps.push_back({Kind::hide_bar_after, 1200});
  }
  return steps;
}

}  // namespace velmar
