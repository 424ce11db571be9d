#pragma once

// The two commands of the half-price batch mode on the event-loop thread: the start command,
// whose refusals come back as the texts of warning boxes for the window to show, and the
// result query command, whose refusals go to the window log. Each starts one daemon thread
// in the worker slot; the query refuses while a live thread holds the slot, so it never takes
// the slot from a running submission or image run.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "batch_mode/environment.h"
#include "batch_mode/host.h"
#include "run_options/batch_run_options.h"
#include "settings/settings_record.h"

namespace velmar::batch {

/// A warning box: its title and text.
struct BatchRefusal {
  std::string title;
  std::string text;
  bool operator==(const BatchRefusal&) const = default;
};

/// The main window's text-to-image start (`_start_main_text_generation`) for a collected record.
using StartTextGeneration = std::function<void(const Settings& settings)>;

/// The query command's refusal while the worker slot's thread is alive.
inline constexpr std::string_view QUERY_WHILE_RUNNING_TEXT = "已有任务在运行，暂不能查询半价结果。";

/// The start command's checks as a pure rule, in their order: the provider, the key, the input
/// folder (empty or no existing entry), the output folder text, the prompt list (`prompts`,
/// resolved from the collected record). nullopt when all pass.
std::optional<BatchRefusal> batch_start_refusal(const BatchRunOptions& options,
                                                const std::vector<std::string>& prompts);

/// `start_batch_job`. A live worker: returns nullopt at once, nothing shown. Otherwise collects
/// the settings and parses the run's options from them (which never fails: what the worker
/// requires fails in the worker's log); the work mode "文生图" hands the collected record to
/// `start_text` (nothing else runs); a failed check is returned for the window to show as a
/// warning box, nothing changed. Then creates the output folder, saves the collected record, sets
/// start "disabled", query "normal", stop "normal", clears the stop flag and starts the submission
/// of the provider's route in the worker slot. An error creating the folder or saving propagates
/// (the window's callback guard reports it) before any button or the slot has changed.
std::optional<BatchRefusal> start_batch_job(BatchModeHost& host,
                                            const StartTextGeneration& start_text,
                                            const BatchEnvironment& environment);

/// `query_batch_result_now`. Refuses in the log while the worker slot's thread is alive, for
/// an unsupported provider, an empty key, an empty output folder text or no job record found;
/// otherwise logs the job record's path, disables the query button and starts the query of
/// the current provider's route in the worker slot with the options of the collected record.
void query_batch_result_now(BatchModeHost& host, const BatchEnvironment& environment);

/// `query_batch_result_dialog`: runs `query_batch_result_now`.
void query_batch_result_dialog(BatchModeHost& host, const BatchEnvironment& environment);

}  // namespace velmar::batch
