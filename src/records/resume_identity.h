#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "records/generation_task.h"

namespace velmar {

/// A task's stable identity: 64 lower-case hex characters, the SHA-256 of the canonical
/// JSON of its references (path below `input_dir`, size, modification time in ns), base
/// name, prompt number, prompt, style and the thirteen image-shaping settings. Missing
/// or unreadable references count with size and time 0; nothing else of the task or
/// the settings, nor the input folder's own place, enters the key.
std::string generation_resume_key(const GenerationTask& task,
                                  const std::filesystem::path& input_dir, const Json& settings);

/// The identity record that `generation_resume_key` digests (for diagnostics and tests).
Json generation_resume_identity(const GenerationTask& task, const std::filesystem::path& input_dir,
                                const Json& settings);

/// The task snapshot of a batch: each task's `generation_task_json`, with the references
/// made absolute.
Json serialize_generation_tasks(const std::vector<GenerationTask>& tasks);

/// The items of a stored snapshot (any JSON value) that stand for tasks, as stored:
/// elements that are records with a non-empty "resume_key", copied whole, "refs" as a new
/// list of the text forms of its elements (empty when it is no list). A non-list gives none.
/// What a continuation reads goes through the task snapshot check from here.
std::vector<Json> stored_task_records(const Json& snapshot);

/// The tasks of a stored snapshot: `generation_task_from_json` of each `stored_task_records`
/// item (odd values converted, nothing refused).
std::vector<GenerationTask> deserialize_generation_tasks(const Json& snapshot);

/// A resume file (index, batch record or the older single file) as a record with a
/// "completed" record; every failure gives a new {"version": 1, "completed": {}}.
Json load_generation_resume_file(const std::filesystem::path& path);

/// The older single resume file in an output folder.
inline constexpr std::string_view LEGACY_RESUME_FILE_NAME = "VelmarAI_断点续跑记录.json";

}  // namespace velmar
