#pragma once

// The parsers of the run options: the only code that reads the settings record's keys for a
// run and applies its defaults and clamps (the defaults of `run_options/defaults.h`, each
// per use). Each parser reads a key the way its run always has (an absent key, a null, a
// number where a text belongs), so that the options say exactly what the record said.
//
// Pure functions of the record; any thread.

#include "base/json.h"
#include "run_options/image_run_options.h"
#include "run_options/prompt_options.h"
#include "run_options/task_estimate_options.h"
#include "settings/settings_record.h"

namespace velmar {

/// The parameter paragraphs' choices of a record (any record: the main window's or the
/// separate text-to-image window's); trimmed texts, an absent or false value the default.
PromptParameterOptions parse_prompt_parameters(const Json& settings);

/// The per-task prompt and reference rules of an image-to-image batch.
TaskPromptOptions parse_task_prompt_options(const Settings& settings);

/// What the prompt sources read of an image-to-image record; never throws (a prompt count
/// that is no whole number fails where the prompts take it).
PromptSourceOptions parse_prompt_source_options(const Json& settings);

/// What the start checks read of a collected record; never throws.
StartCheckOptions parse_start_check_options(const Settings& settings);

/// What the main window's task estimate reads of a collected record; never throws.
TaskEstimateOptions parse_task_estimate_options(const Settings& settings);

/// The options of an image-to-image batch. Throws Error for a missing required key
/// ("input_dir", "max_refs", "output_dir" unless the storage mode is "无文件夹", "format")
/// or a number that is none, in that reading order, and what the prompt assembly throws; the
/// group mode and the client's keys are required only where the run uses them.
ImageRunOptions parse_image_run_options(const Settings& settings);

/// The options of a text-to-image run of the main window; never throws (a concurrency that
/// is no whole number fails where the run reads it). The client's connection is the built-in
/// service's, filled in by the run.
TextRunOptions parse_text_run_options(const Settings& settings);

/// The client options of the separate text-to-image window's record (absent members the
/// empty text, time-out `TEXT_WINDOW_TIMEOUT_SECONDS`).
ImageClientOptions parse_text_window_client_options(const Json& record);

/// The options of a separate text-to-image window's run from its record (concurrency 1
/// when absent).
TextWindowRunOptions parse_text_window_run_options(const Json& record);

}  // namespace velmar
