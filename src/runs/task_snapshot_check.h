#pragma once

// The one check of the values a continuation reads back from a batch record before any of
// them names a file or reaches a request: a record lies on the user's disk and may have been
// edited, so a base name such as "../../escaped" must never lead an output outside its
// folder, and a number or id must be what the writer wrote. Every reader of a stored task
// list goes through `checked_snapshot_tasks`; the references are confined afterwards against
// the run's folders (`ResumeBatch`), as for every continuation. A service task id read back
// from a record passes `is_plain_task_id` (the image client's) before it is polled.
//
// Pure functions; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "records/task_plan.h"

namespace velmar::runs {

/// The largest index or count a stored task may carry (a batch is far smaller).
inline constexpr std::int64_t MAX_SNAPSHOT_COUNT = 1'000'000;

/// Whether `name` can stand as a base name of output files: exactly the names the planner
/// makes with `safe_name`, that is a name `safe_name` keeps as it is (byte escapes of a name
/// that is not UTF-8 and control characters included), or one of `safe_name`'s full length
/// whose cut ends in a blank, dot or underscore. A NUL is refused besides.
bool is_safe_base_name(std::string_view name);

/// Whether `key` has the form of a resume key: 64 lower-case hexadecimal digits.
bool is_resume_key(std::string_view key);

/// The task that one stored snapshot item stands for, rebuilt from its eleven snapshot keys
/// only (nothing else of the item is kept), or the reason why it is refused: a resume key
/// of another form, a base name that `safe_name` would change, an index or count that is no
/// whole number in 0..MAX_SNAPSHOT_COUNT, a text or flag of another type, a reference that
/// is no text. A missing key takes the writer's default.
struct SnapshotTaskCheck {
  std::optional<GenerationTask> task;
  /// Chinese, for the run log; empty when the task is accepted.
  std::string refusal;
};
SnapshotTaskCheck check_snapshot_task(const Json& item);

/// The tasks of a stored "task_snapshot" (any JSON value), in order: each item of
/// `stored_task_records` (items that are not records or have an empty "resume_key" are
/// passed over silently, and a reference that is no text is taken in its text form there)
/// through `check_snapshot_task`; every refused item writes one line through `run_log` and
/// is left out. With `refused_names` given, each refused item adds its name for people
/// there: its base name (valid text, quoted, cut to 60 characters), or "第 <n> 项" by its
/// place from 1 when it has none.
std::vector<GenerationTask> checked_snapshot_tasks(
    const Json& snapshot, const std::function<void(const std::string&)>& run_log,
    std::vector<std::string>* refused_names = nullptr);

}  // namespace velmar::runs
