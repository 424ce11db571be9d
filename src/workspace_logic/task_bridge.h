#pragma once

// The bridge from the task page's start button to the main window's run: checks the
// page's inputs, turns the selected styles and their prompts into prompt jobs with their
// finished texts, and works out the values the main window takes before it starts. Plain
// functions: the page gathers the inputs, the application applies the writes.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "workspace_logic/task_styles.h"

namespace velmar {

/// One prompt of a task-page run.
struct PromptJob {
  std::string prompt;
  int style_index = 0;
  std::string style_name;
  std::string style_reference;
  /// One of the user's own rows (custom playbook or custom style).
  bool custom = false;
  bool operator==(const PromptJob&) const = default;
};

/// The record form the run reads: {prompt, style_index, style_name, style_reference, custom}.
Json prompt_job_record(const PromptJob& job);

/// What the bridge reads of the page and the main window.
struct TaskRunInputs {
  TaskEntry entry;
  std::string input_dir;
  std::string output_dir;
  std::string storage_mode;
  std::string product_name;
  std::string product_length;
  std::string product_width;
  std::string product_height;
  /// "单选" or "多选".
  std::string select_mode;
  std::vector<int> selected_indices;
  int style_var = 0;
  std::string pet_outfit_requirement;
  std::string hot_element_text;
  /// Whether the open entry is a hot-element redraw.
  bool hot_element = false;
  std::string reference_dir;
  std::string ref_mode;
  /// The text of `max_refs_var` (read as a whole number).
  std::string max_refs_text;
  PromptInputs prompts;
  /// The one-click preparation of a prompt (value, framework); empty: unchanged.
  std::function<std::string(std::string_view, std::string_view)> prepare_builtin_entry_prompt;
  AssetResolver asset_path;
};

/// What the main window takes before the start, in the order they are written.
struct TaskRunWrites {
  // Written even when the optional reference folder is refused.
  std::string active_prompt_rule_entry;
  std::string active_entry_category_key;
  std::string work_mode = "图生图";
  bool custom_img2img_entry_active = false;
  std::string custom_prompt_common_rule;
  bool root_images_only = true;
  /// Whether the rest below was worked out (false after a reference-folder refusal).
  bool complete = false;
  bool optional_reference_enabled = false;
  std::string reference_dir;
  /// One-click only: generation mode, style, framework.
  std::optional<std::string> builtin_generation_mode;
  std::optional<std::string> builtin_style;
  std::optional<std::string> builtin_framework;
  std::string tertiary_style_reference_path;
  std::string prompt_source_mode;
  std::vector<PromptJob> tertiary_prompt_jobs;
  bool multi_style_selection_active = false;
  std::string ref_mode;
  int max_refs = 1;
  std::string prompt_mode = "每组跑全部提示词";
  std::vector<std::string> prompt_values;
  /// The prompts joined with "\n", for the prompt box and the mode's buffer.
  std::string prompt_text;
  /// All jobs in order (for tests and the log).
  std::vector<PromptJob> jobs;
};

/// A refusal: the warning box's title and text.
struct TaskRunRefusal {
  std::string title;
  std::string text;
};

/// The outcome: a refusal, the writes, or both (a reference-folder refusal keeps the
/// writes made before it, with `complete` false).
struct TaskRunPlan {
  std::optional<TaskRunRefusal> refusal;
  std::optional<TaskRunWrites> writes;
};

/// Works out a start of the task page's run. Never throws for the page's own mistakes:
/// each is a refusal.
TaskRunPlan plan_task_run(const TaskRunInputs& inputs);

/// Whether a reference folder holds an image the bridge accepts (regular files directly
/// in it ending in .jpg, .jpeg, .png, .webp or .bmp, any case).
bool has_reference_images(const std::filesystem::path& folder);

}  // namespace velmar
