/*
 * Gives a generation task a digest that stays the same between runs, and turns task lists into
 * JSON and back. The key is the hash of an identity record that joins the place, size and time of
 * each reference with the task's texts and selected settings. Snapshots are written with resolved
 * references; on reading, stored_task_records filters and repairs the elements before tasks are
 * built from them. Nothing is cached: the reference files are examined at each call, so the same
 * task gets another key once a file changes.
 */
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

// Falls back step by step instead of throwing on a file system error: the path as given, then its
// absolute form. weakly_canonical accepts a missing tail, so files that do not exist still
// resolve.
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
  // `input_root` must have been through resolved() already; otherwise a link or ".." in one of the
  // two would hide that the file lies below the folder.
  const fs::path full = resolved(ref);
  auto part = full.begin();
  // Compares whole components, so "/data/in" does not count as a parent of "/data/in2/a.jpg", as a
  // text prefix would.
  for (auto root_part = input_root.begin(); root_part != input_root.end(); ++root_part, ++part) {
    if (part == full.end() || *part != *root_part) return path_text(full);
  }
  fs::path relative;
  // With root "/data/in", the path "/data/in/sub/b.jpg" leaves "sub/b.jpg".
  for (; part != full.end(); ++part) relative /= *part;
  // Nothing is left when the reference is the input folder itself.
  return relative.empty() ? std::string(".") : path_text(relative);
}

// Size in bytes and modification time in ns since the epoch; (0, 0) when the file
// cannot be examined.
std::pair<std::int64_t, std::int64_t> size_and_mtime(const fs::path& path) {
#ifndef _WIN32
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {0, 0};
  // Seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit type;
  // 1.5 s gives 1'500'000'000.
  return {static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
#else
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status)) return {0, 0};
  // The standard leaves file_size of a folder to the implementation, so a folder counts as 0
  // bytes.
  const std::uintmax_t size = fs::is_directory(status) ? 0 : fs::file_size(path, error);
  if (error) return {0, 0};
  const auto written = fs::last_write_time(path, error);
  if (error) return {0, 0};
  // The file clock's epoch is unspecified; converting to system_clock makes the count start in
  // 1970, as in the other branch.
  const auto since_epoch =
      std::chrono::clock_cast<std::chrono::system_clock>(written).time_since_epoch();
  return {static_cast<std::int64_t>(size),
          std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()};
#endif
}

}  // namespace

Json generation_resume_identity(const GenerationTask& task, const fs::path& input_dir,
                                const Json& settings) {
  const fs::path input_root = resolved(input_dir);
  Json refs = Json::array();
  for (const std::string& text : task.refs) {
    const fs::path ref = path_from_text(text);
    const auto [size, mtime] = size_and_mtime(ref);
    // The entries form a list in task order, so the same references in another order give another
    // key.
    refs.push_back(Json::array({reference_path_text(ref, input_root), size, mtime}));
  }
  // The task's values enter as its stored form holds them (texts and an integer).
  const Json stored = generation_task_json(task);
  Json identity = Json::object();
  identity["refs"] = std::move(refs);
  identity["base_name"] = stored["base_name"];
  identity["prompt_index"] = stored["prompt_index"];
  // The identity calls this "prompt" although the task's stored form has it as "base_prompt".
  identity["prompt"] = stored["base_prompt"];
  identity["style_name"] = stored["style_name"];
  identity["style_reference"] = stored["style_reference"];
  for (const char* key :
       {"prompt_mode", "prompt_rule_entry", "model", "size", "quality", "format", "background"}) {
    // The fallback stands in for a missing key only; a stored null stays null. Changing a key name
    // or fallback here changes the digests, and keys stored earlier no longer match.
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
    GenerationTask stored = task;
    // Works on the copy, so the caller's tasks keep their paths. Absolute paths stay valid when
    // the snapshot is read from another working directory.
    for (std::string& ref : stored.refs) ref = path_text(resolved(path_from_text(ref)));
    snapshot.push_back(generation_task_json(stored));
  }
  return snapshot;
}

std::vector<Json> stored_task_records(const Json& snapshot) {
  std::vector<Json> records;
  if (!snapshot.is_array()) return records;
  for (const Json& element : snapshot) {
    if (!element.is_object()) continue;
    const Json* key = find_member(element, "resume_key");
    // A missing, empty, null or zero key drops the element, since nothing could be matched to it.
    if (key == nullptr || !is_truthy(*key)) continue;
    // The whole element is copied, so members unknown here survive.
    Json record = element;
    Json refs = Json::array();
    if (const Json* stored = find_member(element, "refs");
        stored != nullptr && stored->is_array()) {
      // Elements that are not texts are converted rather than dropped: 5 becomes "5".
      for (const Json& ref : *stored) refs.push_back(text_form(ref));
    }
    record["refs"] = std::move(refs);
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<GenerationTask> deserialize_generation_tasks(const Json& snapshot) {
  std::vector<GenerationTask> tasks;
  for (const Json& record : stored_task_records(snapshot)) {
    tasks.push_back(generation_task_from_json(record));
  }
  return tasks;
}

Json load_generation_resume_file(const fs::path& path) {
  try {
    Json parsed = parse_json(read_file_bytes(path));
    if (parsed.is_object()) {
      const Json* completed = find_member(parsed, "completed");
      // Returned as read, with its own version and any further members.
      if (completed != nullptr && completed->is_object()) return parsed;
    }
  } catch (const std::exception&) {
  }
  // Reached by read and parse errors as well as by valid JSON of the wrong shape, so callers can
  // use "completed" without checking.
  return Json{{"version", 1}, {"completed", Json::object()}};
}

}  // namespace velmar
