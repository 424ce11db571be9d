#pragma once

// One image to make in an image-to-image batch, as the plan makes it and the run fills it
// in, and its stored form: the record of eleven keys that a batch record's task snapshot
// holds for it. The run-only fields (the reserved output paths) are never stored.
//
// Plain values; any thread (each task thread works on its own copy).

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"

namespace velmar {

/// One image to make. The plan sets the group and prompt numbers, the references, the base
/// name and the prompt; the run adds the prompt job's style, the resume key and the
/// reserved output paths.
struct GenerationTask {
  /// The product group, from 1, and the number of groups of the batch.
  long long group_index = 0;
  long long group_total = 0;
  /// The images sent, as path texts, in order (a fixed or style reference first).
  std::vector<std::string> refs{};
  /// `safe_name` of the group's file stem: the start of the output names.
  std::string base_name{};
  /// The prompt, from 1, and the number of prompts of the batch.
  long long prompt_index = 0;
  long long prompt_total = 0;
  std::string base_prompt{};
  /// The prompt job's style name and reference image path text; "" without prompt jobs
  /// (or when the job's reference is no file).
  std::string style_name{};
  std::string style_reference{};
  /// Whether the task comes from a multi-style selection (prompt jobs).
  bool multi_style_selection = false;
  /// The task's `generation_resume_key`; "" until the batch is created.
  std::string resume_key{};
  /// The reserved output path and its PNG twin (run only, never stored); empty until the
  /// outputs are reserved.
  std::filesystem::path out_path{};
  std::filesystem::path png_out_path{};

  bool operator==(const GenerationTask&) const = default;
};

/// The stored form of `task`: a record of the eleven snapshot keys, in this order and with
/// these types: "group_index", "group_total" (integers), "refs" (list of texts),
/// "base_name" (text), "prompt_index", "prompt_total" (integers), "base_prompt",
/// "style_name", "style_reference" (texts), "multi_style_selection" (flag), "resume_key"
/// (text). The references are written as they are; the output paths are left out.
Json generation_task_json(const GenerationTask& task);

/// The task a stored record stands for, read leniently as the snapshot writer reads a
/// record: each snapshot key through the value conversions (an integer member that does not
/// convert, or a missing key, gives 0, "" or false; a text member that is no text gives its
/// text form; a flag member its truth value), the references as the text forms of the list's
/// elements (none when "refs" is no list). Other members are ignored. Never throws; a record
/// that must be checked first goes through the task snapshot check instead.
GenerationTask generation_task_from_json(const Json& record);

}  // namespace velmar
