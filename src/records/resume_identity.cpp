#include "records/resume_identity.h"

#include <cstdint>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/values.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return path;
  fs::path result = fs::weakly_canonical(absolute, error);
  return error ? absolute : result;
}

// The reference's place: relative to the input folder when it lies below it, else the
// resolved absolute path.
std::string reference_path_text(const fs::path& ref, const fs::path& input_root) {
  const fs::path full = resolved(ref);
  auto part = full.begin();
  for (auto root_part = input_root.begin(); root_part != input_root.end(); ++root_part, ++part) {
    if (part == full.end() || *part != *root_part) return path_text(full);
  }
  fs::path relative;
  for (; part != full.end(); ++part) relative /= *part;
  return relative.empty() ? std::string(".") : path_text(relative);
}

// Size in bytes and modification time in ns since the epoch; (0, 0) when the file
// cannot be examined.
std::pair<std::int64_t, std::int64_t> size_and_mtime(const fs::path& path) {
#ifndef _WIN32
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {0, 0};
  return {static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
#else
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status)) return {0, 0};
  const std::uintmax_t size = fs::is_directory(status) ? 0 : fs::file_size(path, error);
  if (error) return {0, 0};
  const auto written = fs::last_write_time(path, error);
  if (error) return {0, 0};
  const auto since_epoch =
      std::chrono::clock_cast<std::chrono::system_clock>(written).time_since_epoch();
  return {static_cast<std::int64_t>(size),
          std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()};
#endif
}

std::string element_text(const Json& element) {
  return element.is_string() ? element.get<std::string>() : text_form(element);
}

Json task_refs(const GenerationTask& task) {
  const Json* refs = find_member(task, "refs");
  return refs != nullptr && refs->is_array() ? *refs : Json::array();
}

}  // namespace

Json generation_resume_identity(const GenerationTask& task, const fs::path& input_dir,
                                const Json& settings) {
  const fs::path input_root = resolved(input_dir);
  Json refs = Json::array();
  for (const Json& element : task_refs(task)) {
    const fs::path ref = path_from_text(element_text(element));
    const auto [size, mtime] = size_and_mtime(ref);
    refs.push_back(Json::array({reference_path_text(ref, input_root), size, mtime}));
  }
  Json identity = Json::object();
  identity["refs"] = std::move(refs);
  identity["base_name"] = get_value(task, "base_name", "");
  const Json prompt_index = get_value(task, "prompt_index", 0);
  identity["prompt_index"] = to_int(prompt_index, 0);
  identity["prompt"] = get_value(task, "base_prompt", "");
  identity["style_name"] = get_value(task, "style_name", "");
  identity["style_reference"] = get_value(task, "style_reference", "");
  for (const char* key :
       {"prompt_mode", "prompt_rule_entry", "model", "size", "quality", "format", "background"}) {
    identity[key] = get_value(settings, key, "");
  }
  identity["storage_mode"] = get_value(settings, "storage_mode", "总文件夹");
  for (const char* key :
       {"art_style", "artist_style", "pattern_layout", "ornament_pattern", "similarity"}) {
    identity[key] = get_value(settings, key, "无");
  }
  return identity;
}

std::string generation_resume_key(const GenerationTask& task, const fs::path& input_dir,
                                  const Json& settings) {
  return sha256_hex(json_canonical(generation_resume_identity(task, input_dir, settings)));
}

Json serialize_generation_tasks(const std::vector<GenerationTask>& tasks) {
  Json snapshot = Json::array();
  for (const GenerationTask& task : tasks) {
    Json refs = Json::array();
    for (const Json& element : task_refs(task)) {
      refs.push_back(path_text(resolved(path_from_text(element_text(element)))));
    }
    Json record = Json::object();
    record["group_index"] = get_int(task, "group_index", 0);
    record["group_total"] = get_int(task, "group_total", 0);
    record["refs"] = std::move(refs);
    record["base_name"] = get_text(task, "base_name", "");
    record["prompt_index"] = get_int(task, "prompt_index", 0);
    record["prompt_total"] = get_int(task, "prompt_total", 0);
    record["base_prompt"] = get_text(task, "base_prompt", "");
    record["style_name"] = get_text(task, "style_name", "");
    record["style_reference"] = get_text(task, "style_reference", "");
    record["multi_style_selection"] = get_bool(task, "multi_style_selection", false);
    record["resume_key"] = get_text(task, "resume_key", "");
    snapshot.push_back(std::move(record));
  }
  return snapshot;
}

std::vector<GenerationTask> deserialize_generation_tasks(const Json& snapshot) {
  std::vector<GenerationTask> tasks;
  if (!snapshot.is_array()) return tasks;
  for (const Json& element : snapshot) {
    if (!element.is_object()) continue;
    const Json* key = find_member(element, "resume_key");
    if (key == nullptr || !is_truthy(*key)) continue;
    GenerationTask task = element;
    Json refs = Json::array();
    if (const Json* stored = find_member(element, "refs");
        stored != nullptr && stored->is_array()) {
      for (const Json& ref : *stored) refs.push_back(element_text(ref));
    }
    task["refs"] = std::move(refs);
    tasks.push_back(std::move(task));
  }
  return tasks;
}

Json load_generation_resume_file(const fs::path& path) {
  try {
    Json parsed = parse_json(read_file_bytes(path));
    if (parsed.is_object()) {
      const Json* completed = find_member(parsed, "completed");
      if (completed != nullptr && completed->is_object()) return parsed;
    }
  } catch (const std::exception&) {
  }
  return Json{{"version", 1}, {"completed", Json::object()}};
}

}  // namespace velmar
