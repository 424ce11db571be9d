#pragma once

// The main window's text-to-image run ("文生图"): one image per prompt paragraph, saved as
// "text2image_<NNNNN>.<ext>" (and a ".png" twin for results saved as PNG) in the output
// folder under names reserved at the start in the process-wide set. The prompts run in
// rounds, each round on a fresh pool of `concurrency` joinable threads shut down at its end:
// ordinary failures are retried in later rounds (5 retries), content-policy rejections are
// set aside for up to 3 rounds once everything else has run, and a few failures end a prompt
// at once. Rounds are min(30, max(2, 2 × round)) s apart on the stop event. The end block
// (pause flag and buttons, guarded by the run id) runs on every exit of the run body.
//
// Thread rule: `start_text_generation` on the event-loop thread; the run body on its own run
// thread; each prompt's request on a pool thread. The run reports only through `RunEvents`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "records/reserved_output_names.h"
#include "run_options/image_run_options.h"
#include "runs/image_generator.h"
#include "runs/run_control.h"
#include "runs/run_events.h"
#include "runs/start_checks.h"
#include "settings/settings_record.h"

namespace velmar::runs {

/// What the start reads of the window besides the record.
struct TextStartInput {
  /// `parse_text_prompt_paragraphs` of the whole prompt box.
  std::vector<std::string> paragraphs;
  /// Reads "提示词数量" (`text_prompt_count_var`); throws when its text is no whole number.
  std::function<std::int64_t()> prompt_count;
};

/// What a text-to-image run is given besides its record.
struct TextRunDeps {
  std::shared_ptr<RunControl> control;
  /// The run's events; one object per run.
  std::shared_ptr<RunEvents> events;
  Clock* clock = &real_clock();
  ImageGeneratorFactory make_generator = make_client_image_generator;
  /// The primary route's failure threshold (default: the current built-in services').
  std::function<long long()> failure_threshold;
  ReservedOutputNames* output_names = &reserved_output_names();
};

/// The prompts of a run and the names reserved for them (prompt i at position i - 1).
struct TextRunPlan {
  std::vector<std::string> prompts;
  std::filesystem::path output_dir;
  std::string selected_format;
  std::string background_mode;
  std::vector<std::filesystem::path> output_paths;
  std::vector<std::filesystem::path> png_output_paths;
};

/// The file name of prompt `index`: "text2image_" + at least five digits + "." + `ext`.
std::string text_image_name(long long index, std::string_view ext);

/// Steps 1 to 4 of the start: the prompts the run takes, or the box of the first failed
/// check ("缺少提示词", "数量错误", "输出错误").
std::optional<StartRefusal> text_start_refusal(const TextRunOptions& options,
                                               const TextStartInput& input,
                                               std::vector<std::string>& prompts);

/// Steps 7 to 9: every main name before any PNG twin, held by `lease`.
TextRunPlan reserve_text_outputs(const TextRunOptions& options, std::vector<std::string> prompts,
                                 OutputNameLease& lease);

/// The seconds waited after round `round_no` (1, 2, ...): min(30, max(2, 2 × round_no)).
double text_round_pause(int round_no);

/// The run body and its inputs.
struct TextRunRequest {
  /// The run's options, parsed once from the record at the start.
  TextRunOptions options;
  TextRunPlan plan;
  std::shared_ptr<StopEvent> stop_event;
  std::int64_t run_id = 0;
  /// Holds the run's names until the run ends.
  std::shared_ptr<OutputNameLease> lease;
};

/// The run body `worker`; the end block on every exit. An unexpected failure is written to the
/// run log and raised after the end block (to the thread error hook).
void run_text_generation(const TextRunRequest& request, const TextRunDeps& deps);

/// The text-to-image run bodies of the process still running (their pool threads are
/// joinable and hold requests that must run to their end).
int text_runs_in_flight();

/// Waits in steps of 0.05 s on `clock`, at most `seconds`, until no text-to-image run body
/// is running; whether none is. The program calls it after its event loop, once the run
/// slot was shut down, before it ends the process.
bool wait_for_text_runs(Clock& clock, double seconds);

/// What a text-to-image start came to.
struct TextStart {
  std::optional<StartRefusal> refusal;
  std::int64_t run_id = 0;
  /// The number of images (the window sets the progress bar to 0 of it, disables the start
  /// button and enables the pause button with "暂停" and the stop button).
  long long image_count = 0;
  /// The new run's thread.
  std::shared_ptr<WorkerLiveness> worker;
};

/// `_start_main_text_generation` with the record the main start prepared
/// (`text_to_image_settings`): the checks, the output folder, the settings file, the names,
/// the run log, a new run in the slot and its run thread. A failure of the folder or the
/// settings file is raised before the slot changes.
TextStart start_text_generation(Settings settings, const TextStartInput& input,
                                const TextRunDeps& deps);

}  // namespace velmar::runs
