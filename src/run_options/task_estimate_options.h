#pragma once

// What the main window's task estimate reads of a collected record: the work mode, the
// folder and grouping of the product groups, the prompt sources, and the values the estimate
// box shows. Parsed by the settings parsers.
//
// Plain data; safe to read from any thread once made.

#include <string>

#include "run_options/labels.h"
#include "run_options/prompt_options.h"

namespace velmar {

/// The options of a task estimate. The shown texts are the stored values' plain text forms
/// (an absent or null value "None"); the other texts as stored, absent the empty text and
/// null "None".
struct TaskEstimateOptions {
  Labeled<WorkMode> work_mode;
  /// The resolution level the text-to-image estimate shows.
  std::string image_size_level;
  /// The size both estimates show.
  std::string size;
  std::string input_dir;
  std::string group_mode;
  /// The most references of a product group when the groups are found (1 when absent or no
  /// whole number).
  long long grouping_max_refs = 1;
  /// The most references a group as shown.
  std::string max_refs;
  /// The retries as shown.
  std::string retries;
  PromptSourceOptions prompts;
};

}  // namespace velmar
