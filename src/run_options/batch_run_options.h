#pragma once

// The options of the half-price batch mode: what its start and query commands check, what its
// submissions plan and send and what its result queries use, parsed once by the settings
// parser from the record the command collects. Every value a worker requires is a
// `RequiredSetting` (or, for the prompts, a source the worker assembles), so a missing key or
// a number that is none fails on the worker's thread where the worker uses it, as one line of
// the run's log, and never when the command parses.
//
// Plain data; safe to read from any thread once made.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "run_options/defaults.h"
#include "run_options/image_client_options.h"
#include "run_options/labels.h"
#include "run_options/prompt_options.h"
#include "run_options/required_setting.h"

namespace velmar {

/// The three keys of the application's own record that remember the last half-price job:
/// the submission writes them through the member save, the result query reads the first.
inline constexpr std::string_view LAST_JOB_FILE_KEY = "last_batch_job_file";
inline constexpr std::string_view LAST_MANIFEST_FILE_KEY = "last_batch_manifest_file";
inline constexpr std::string_view LAST_OUTPUT_DIR_KEY = "last_batch_output_dir";

/// What the commands' checks read, as a filled-in field gives it: absent, null, false, 0 and
/// other empty values are the empty text.
struct BatchCheckOptions {
  /// A service key is filled in.
  bool api_key_filled = false;
  std::string input_dir;
  std::string output_dir;
};

/// The options of one half-price run (a submission or a result query).
struct BatchRunOptions {
  /// The stored work mode ("" when absent): "文生图" hands the start to the text-to-image run.
  Labeled<WorkMode> work_mode;
  /// The connection, each value's text form. The provider chooses the route (absent: none);
  /// the key, address and model are required where a worker uses them, except that the
  /// OpenAI-style route and the start lines take an absent address as the empty text.
  ConnectionOptions connection;
  /// The stored "model" value itself ("" when absent), which the OpenAI-style batch's
  /// metadata records.
  Json model_value = std::string();
  /// The seconds for connecting and reading: required, a whole number (a decimal is cut).
  RequiredSetting<long long> timeout_seconds;
  /// The request size as stored ("1024x1024" when absent).
  std::string size{DEFAULT_REQUEST_SIZE};
  /// The request quality ("high" when absent or empty).
  std::string quality{BATCH_DEFAULT_QUALITY};
  BatchCheckOptions checks;

  // ---- the preparation of a submission, in its reading order ----
  RequiredSetting<std::string> input_dir;
  RequiredSetting<std::string> output_dir;
  RequiredSetting<std::string> group_mode;
  /// "max_refs" as the grouping takes it: 1 when absent, no clamp.
  RequiredSetting<long long> grouping_max_refs{1};
  /// Reference images per task: at least 1, from "max_refs", which is required here.
  RequiredSetting<long long> reference_limit{1};
  /// The saved format label as stored (an empty one asks for "jpg").
  RequiredSetting<std::string> format;
  /// The background as stored ("正常" when absent, any other value kept as it is); recorded
  /// unchanged in the manifest and the result save's fallback.
  Json background = std::string(DEFAULT_BACKGROUND);

  // ---- the prompts of a submission ----
  /// What the base prompts are assembled from (by the submission, after the groups are
  /// found; a failure of the assembly is raised there).
  PromptSourceOptions prompt_sources;
  /// The stored prompt source ("" when absent or empty).
  Labeled<PromptSource> prompt_source;
  /// The stored prompt rule entry ("" when absent or empty).
  std::string prompt_rule_entry;
  PromptParameterOptions parameters;
};

}  // namespace velmar
