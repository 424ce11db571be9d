#include "runs/resume_records.h"

#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/time_format.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "image_client/image_client.h"
#include "records/atomic_writes.h"
#include "records/file_names.h"
#include "records/folder_listing.h"
#include "records/input_discovery.h"
#include "records/output_registry.h"
#include "records/product_grouping.h"
#include "records/resume_identity.h"
#include "runs/confinement.h"
#include "runs/task_snapshot_check.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view STAMP_FORMAT = "%Y-%m-%d %H:%M:%S";

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool is_closed(const Json& record) { return get_text(record, "status", "") == "closed"; }

/// A record as it is stored, or none when the file cannot be read as a record (not UTF-8,
/// not JSON, not a map with a "completed" map).
std::optional<Json> read_record_strictly(const fs::path& path) {
  try {
    Json parsed = parse_json(read_file_bytes(path));
    const Json* completed = find_member(parsed, "completed");
    if (parsed.is_object() && completed != nullptr && completed->is_object()) return parsed;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

/// The record a continuation or a close takes: the batch record the index names (only a bare
/// batch-record name whose resolved folder is the records folder), else the legacy file; a
/// record marked "closed" is skipped. `note` receives a line about an index that names
/// something else.
std::optional<std::pair<fs::path, Json>> find_latest_record(
    const ResumePaths& paths, const std::function<void(const std::string&)>& note) {
  const Json index = load_generation_resume_file(paths.index_file);
  const std::string active = strip(get_text(index, "active_file", ""));
  if (!active.empty()) {
    const fs::path file = paths.folder / path_from_text(active);
    if (!is_batch_record_name(active) ||
        (is_regular(file) && resolved_path(file).parent_path() != resolved_path(paths.folder))) {
      note("任务索引所指的记录不是本文件夹的任务记录，已忽略：" + display_name_text(active));
    } else if (is_regular(file)) {
      Json record = load_generation_resume_file(file);
      if (!is_closed(record)) return std::make_pair(file, std::move(record));
    }
  }
  if (is_regular(paths.legacy_file)) {
    Json record = load_generation_resume_file(paths.legacy_file);
    if (!is_closed(record)) return std::make_pair(paths.legacy_file, std::move(record));
  }
  return std::nullopt;
}

constexpr std::string_view ACCEPTED_KEY = "accepted_tasks";
constexpr std::string_view PENDING_KEY = "pending_downloads";
/// The key an item gets when the service said its task is gone: the time it said so.
constexpr const char* GONE_KEY = "gone_at";

/// The "accepted_tasks" item of `accepted`, a task of `key`.
Json accepted_item(const std::string& key, const AcceptedRecord& accepted) {
  Json item = Json::object();
  item["resume_key"] = key;
  item["task_id"] = accepted.task_id;
  item["provider"] = accepted.provider;
  item["endpoint"] = accepted.endpoint;
  item["accepted_at"] = format_time(accepted.accepted_time, std::string(STAMP_FORMAT));
  item["accepted_time"] = accepted.accepted_time;
  return item;
}

/// The list `record` holds under `key`, made an empty list first when it is none.
Json& list_member(Json& record, std::string_view key) {
  Json& items = record[std::string(key)];
  if (!items.is_array()) items = Json::array();
  return items;
}

/// Whether `text` is a record timestamp ("%Y-%m-%d %H:%M:%S"). Stamps of that form order as
/// texts as they do in time.
bool is_record_stamp(std::string_view text) {
  constexpr std::string_view shape = "0000-00-00 00:00:00";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '0' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

/// The resume key of a record item: its own "resume_key", or for an older pending download
/// without one the key of the only task with its (base_name, prompt_index); "" otherwise.
class ItemKeys {
 public:
  explicit ItemKeys(const std::vector<GenerationTask>& tasks) {
    for (const GenerationTask& task : tasks) {
      const auto [at, added] =
          by_name_.emplace(std::pair{task.base_name, task.prompt_index}, task.resume_key);
      if (!added) at->second.clear();  // not unique: never matched
    }
  }
  std::string key_of(const Json& item) const {
    const std::string own = get_text(item, "resume_key", "");
    if (!own.empty() || find_member(item, "resume_key") != nullptr) return own;
    const auto found = by_name_.find(name_of(item));
    return found == by_name_.end() ? std::string() : found->second;
  }

 private:
  /// An item's (base_name, prompt_index); -1 for an index that is missing or no whole number.
  static std::pair<std::string, long long> name_of(const Json& item) {
    const std::optional<std::int64_t> index = try_to_int(get_value(item, "prompt_index", Json()));
    return {get_text(item, "base_name", ""), index.value_or(-1)};
  }
  std::map<std::pair<std::string, long long>, std::string> by_name_;
};

/// Whether a completed entry names an existing non-empty regular file.
bool completed_image_present(const Json& completed, const std::string& key) {
  const Json* entry = find_member(completed, key);
  if (entry == nullptr || !entry->is_object()) return false;
  const fs::path image = path_from_text(get_text(*entry, "output_path", ""));
  std::error_code error;
  return !image.empty() && fs::is_regular_file(image, error) && !error &&
         fs::file_size(image, error) > 0 && !error;
}

/// The number of tasks of `record` the service accepted (a task id kept) without their
/// image being saved.
std::size_t paid_tasks_left(const Json& record) {
  const ItemKeys keys(deserialize_generation_tasks(get_value(record, "task_snapshot")));
  const Json completed = get_value(record, "completed", Json::object());
  // A task's id the service said is gone is left behind by nobody.
  std::set<std::pair<std::string, std::string>> gone;
  for (std::string_view list : {ACCEPTED_KEY, PENDING_KEY}) {
    for (const Json& item : get_list(record, list)) {
      if (item.is_object() && find_member(item, GONE_KEY) != nullptr) {
        gone.emplace(keys.key_of(item), strip(get_text(item, "task_id", "")));
      }
    }
  }
  std::unordered_set<std::string> left;
  for (std::string_view list : {ACCEPTED_KEY, PENDING_KEY}) {
    for (const Json& item : get_list(record, list)) {
      if (!item.is_object()) continue;
      const std::string id = strip(get_text(item, "task_id", ""));
      const std::string key = keys.key_of(item);
      if (id.empty() || key.empty() || gone.count({key, id}) > 0) continue;
      if (!completed_image_present(completed, key)) left.insert(key);
    }
  }
  return left.size();
}

}  // namespace

ResumePaths resume_paths(const fs::path& records_root) {
  ResumePaths paths;
  paths.root = records_root;
  paths.folder = records_root / fs::path(std::string(RESUME_FOLDER_NAME));
  paths.index_file = paths.folder / fs::path(std::string(RESUME_INDEX_NAME));
  paths.status_file = records_root / fs::path(std::string(RESUME_PROGRESS_NAME));
  paths.legacy_file = records_root / fs::path(std::string(LEGACY_RESUME_FILE_NAME));
  return paths;
}

bool is_batch_record_name(std::string_view name) {
  constexpr std::string_view prefix = "任务_";
  constexpr std::string_view suffix = ".json";
  if (!starts_with(name, prefix) || !ends_with(name, suffix)) return false;
  const std::string_view stamp =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // 8 digits "_" 6 digits "_" 6 digits
  if (stamp.size() != 22) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool separator = i == 8 || i == 15;
    if (separator ? stamp[i] != '_' : (stamp[i] < '0' || stamp[i] > '9')) return false;
  }
  return true;
}

std::string resume_progress_text(std::string_view status, std::size_t total, std::size_t completed,
                                 std::string_view stamp, std::string_view last_name) {
  const std::size_t open = total > completed ? total - completed : 0;
  std::string text = "VelmarAI 断点续跑任务进度\n";
  text += "状态：" + std::string(status) + "\n";
  text += "总任务：" + std::to_string(total) + "\n";
  text += "已完成：" + std::to_string(completed) + "\n";
  text += "未完成：" + std::to_string(open) + "\n";
  text += "最后更新：" + std::string(stamp) + "\n";
  if (!last_name.empty()) text += "最后完成：" + std::string(last_name) + "\n";
  return text;
}

std::string closed_progress_text(std::string_view stamp) {
  return "VelmarAI 断点续跑任务进度\n状态：任务已关闭，可以建立新任务\n关闭时间：" +
         std::string(stamp) + "\n";
}

ResumeBatch::ResumeBatch(const fs::path& records_root, RunControl& control, RunEvents& events,
                         Clock& clock)
    : paths_(resume_paths(records_root)), control_(control), events_(events), clock_(clock) {
  std::error_code error;
  fs::create_directories(paths_.folder, error);
  if (error) {
    throw Error("无法创建任务记录文件夹：" + display_path_text(paths_.folder) + "（" +
                error.message() + "）");
  }
}

std::string ResumeBatch::stamp() const {
  return format_time(clock_.now(), std::string(STAMP_FORMAT));
}

void ResumeBatch::refuse(const std::string& run_log, NoticeKind kind, const std::string& title,
                         const std::string& text) {
  events_.run_log_line(run_log);
  events_.notice(kind, title, text);
}

std::optional<ResumeBatch::Candidate> ResumeBatch::latest_candidate() {
  auto found =
      find_latest_record(paths_, [this](const std::string& line) { events_.run_log_line(line); });
  if (!found) return std::nullopt;
  return Candidate{std::move(found->first), std::move(found->second)};
}

bool ResumeBatch::open_latest(const BatchSetting& setting) {
  std::optional<Candidate> candidate = latest_candidate();
  if (!candidate) {
    refuse("没有找到可继续的未完成任务。", NoticeKind::information, "继续未完成",
           "当前输出文件夹没有可继续的任务。");
    return false;
  }
  resume_file_ = std::move(candidate->file);
  resume_data_ = std::move(candidate->record);
  std::vector<std::string> refused;
  all_tasks_ = checked_snapshot_tasks(
      get_value(resume_data_, "task_snapshot"),
      [&](const std::string& line) { events_.run_log_line(line); }, &refused);
  if (all_tasks_.empty() && !refused.empty()) {
    refuse(
        "无法继续：任务记录中的任务均无法安全使用。", NoticeKind::warning, "无法继续",
        "任务记录中的任务均无法安全使用，无法继续。\n\n若无需续跑，请在确认框点‘否’关闭旧任务。");
    return false;
  }
  if (all_tasks_.empty() && !upgrade_legacy(setting)) return false;
  if (!references_confined(setting) || !references_present()) return false;
  refused_count_ = refused.size();
  if (!refused.empty()) {
    events_.log_line("断点续跑：任务记录中有 " + std::to_string(refused.size()) +
                     " 个任务无法安全使用，不执行，计为未完成：" + join(refused, "、"));
  }
  take_batch_values(setting);
  control_.set_active_resume_batch_id(batch_id_);
  return true;
}

bool ResumeBatch::upgrade_legacy(const BatchSetting& setting) {
  const Settings& settings = *setting.settings;
  const Json stored = get_list(resume_data_, "task_keys");
  const PathKeySet registry = load_generated_output_registry(setting.input_dir);
  std::vector<ProductGroup> groups;
  if (setting.root_images_only) {
    groups = build_groups_from_images(list_images(setting.input_dir, &registry), setting.max_refs);
  } else {
    groups = discover_product_groups(setting.input_dir, setting.group_mode.get(), setting.max_refs,
                                     &registry);
  }
  std::unordered_map<std::string, GenerationTask> by_key;
  for (GenerationTask& task :
       build_task_plan(groups, setting.prompts, setting.max_refs, setting.prompt_mode)) {
    const std::string key = generation_resume_key(task, setting.input_dir, settings);
    task.resume_key = key;
    by_key[key] = std::move(task);  // of two equal keys the later stays
  }
  std::vector<GenerationTask> ordered;
  for (const Json& key : stored) {
    const auto found = by_key.find(text_form(key));
    if (found == by_key.end()) break;
    ordered.push_back(found->second);
  }
  if (stored.empty() || ordered.size() != stored.size()) {
    refuse("旧任务记录缺少固定任务清单，且原始图片已移动、删除或参数确有变化。",
           NoticeKind::warning, "无法继续",
           "这是旧版任务记录，部分原始图片已找不到，无法安全恢复。\n\n请确认原始图片仍在原位置；若"
           "无需续跑，请在确认框点‘否’关闭旧任务。");
    return false;
  }
  all_tasks_ = std::move(ordered);
  resume_data_["task_snapshot"] = serialize_generation_tasks(all_tasks_);
  resume_data_["version"] = 3;
  atomic_write_json(resume_file_, resume_data_);
  events_.run_log_line("旧版断点记录已自动升级为固定任务清单。");
  return true;
}

bool ResumeBatch::references_confined(const BatchSetting& setting) {
  // The batch's reference folder holds leading references only while it is still the chosen
  // one; a record from before the folder was stored takes the chosen folder.
  std::vector<fs::path> roots = setting.reference_roots;
  const Json* stored = find_member(resume_data_, BATCH_REFERENCE_DIR_KEY);
  const std::string stored_folder = stored != nullptr ? strip(text_form(*stored)) : "";
  bool folder_changed = false;
  if (stored == nullptr) {
    if (!setting.reference_dir.empty()) roots.push_back(setting.reference_dir);
  } else if (!stored_folder.empty()) {
    const fs::path folder = path_from_text(stored_folder);
    folder_changed =
        !(lies_within(folder, setting.reference_dir) && lies_within(setting.reference_dir, folder));
    if (!folder_changed) roots.push_back(folder);
  }
  long long outside = 0;
  bool leading_outside = false;
  for (const GenerationTask& task : all_tasks_) {
    const std::vector<std::string>& refs = task.refs;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const fs::path ref = path_from_text(refs[i]);
      if (lies_within(ref, setting.input_dir)) continue;
      // Only the first reference may be a reference image from outside the product folder.
      if (i == 0 && lies_within_any(ref, roots)) continue;
      ++outside;
      leading_outside = leading_outside || i == 0;
    }
  }
  if (outside == 0) return true;
  const std::string n = std::to_string(outside);
  std::string hint;
  if (leading_outside && stored == nullptr) {
    hint = "请将参考图文件夹改回上次任务使用的文件夹。";
  } else if (leading_outside && folder_changed) {
    hint = "请将参考图文件夹改回：" + display_name_text(stored_folder);
  }
  refuse("无法继续：任务记录中有 " + n + " 张图片不在输入文件夹或参考图文件夹内。" + hint,
         NoticeKind::warning, "无法继续",
         "任务记录中有 " + n + " 张图片不在当前输入文件夹或参考图文件夹内，无法安全继续。\n\n" +
             (hint.empty() ? std::string() : hint + "\n\n") +
             "请确认输入文件夹与上次任务一致；若无需续跑，请在确认框点‘否’关闭旧任务。");
  return false;
}

bool ResumeBatch::references_present() {
  long long missing = 0;
  for (const GenerationTask& task : all_tasks_) {
    for (const std::string& ref : task.refs) {
      if (!is_regular(path_from_text(ref))) ++missing;
    }
  }
  if (missing == 0) return true;
  const std::string n = std::to_string(missing);
  refuse("无法继续：有 " + n + " 张原始图片已移动或删除。", NoticeKind::warning, "无法继续",
         "有 " + n + " 张原始图片已移动或删除，请恢复到原位置后重试。");
  return false;
}

void ResumeBatch::take_batch_values(const BatchSetting& setting) {
  batch_id_ = get_text(resume_data_, "batch_id", "历史任务");
  storage_mode_ = get_text_or(resume_data_, "storage_mode", setting.storage_mode);
  batch_output_dir_.reset();
  const std::string stored = strip(get_text(resume_data_, "batch_output_dir", ""));
  if (stored.empty()) return;
  const fs::path folder = path_from_text(stored);
  if (lies_within(folder, setting.output_dir)) {
    batch_output_dir_ = folder;
  } else {
    events_.run_log_line("任务记录中的批次输出文件夹不在输出文件夹内，已改用输出文件夹：" +
                         display_name_text(stored));
  }
}

void ResumeBatch::create_new(std::vector<GenerationTask> tasks, const BatchSetting& setting) {
  Json keys = Json::array();
  for (GenerationTask& task : tasks) {
    const std::string key = generation_resume_key(task, setting.input_dir, *setting.settings);
    task.resume_key = key;
    keys.push_back(key);
  }
  batch_id_ = format_time(clock_.now(), "%Y%m%d_%H%M%S_%f");
  storage_mode_ = setting.storage_mode;
  batch_output_dir_.reset();
  if (storage_mode_ == label(StorageMode::one_folder)) {
    const fs::path folder =
        setting.output_dir /
        path_from_text("生成图片_" + format_time(clock_.now(), "%Y%m%d_%H%M%S"));
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
      throw Error("无法创建批次输出文件夹：" + display_path_text(folder) + "（" + error.message() +
                  "）");
    }
    batch_output_dir_ = folder;
  }
  all_tasks_ = std::move(tasks);
  resume_file_ = paths_.folder / path_from_text("任务_" + batch_id_ + ".json");
  resume_data_ = Json::object();
  resume_data_["version"] = 3;
  resume_data_["batch_id"] = batch_id_;
  resume_data_["created_at"] = stamp();
  resume_data_["task_keys"] = std::move(keys);
  resume_data_["task_snapshot"] = serialize_generation_tasks(all_tasks_);
  resume_data_["storage_mode"] = storage_mode_;
  resume_data_["batch_output_dir"] =
      batch_output_dir_ ? path_text(resolved_path(*batch_output_dir_)) : std::string();
  resume_data_["completed"] = Json::object();
  resume_data_[BATCH_REFERENCE_DIR_KEY] = setting.reference_dir.empty()
                                              ? std::string()
                                              : path_text(resolved_path(setting.reference_dir));
  atomic_write_json(resume_file_, resume_data_);

  Json index = Json::object();
  index["version"] = 2;
  index["active_file"] = path_text(resume_file_.filename());
  index["batch_id"] = batch_id_;
  index["completed"] = Json::object();
  atomic_write_json(paths_.index_file, index);

  control_.set_active_resume_batch_id(batch_id_);
  events_.run_log_line("已建立新任务：" + batch_id_ +
                       "。输出目录内的旧图片和旧文件夹不作为排除依据。");
  events_.log_line("已建立全新批次，不跳过旧图片");
}

std::vector<GenerationTask> ResumeBatch::select_tasks() {
  Json* completed = &resume_data_["completed"];
  if (!completed->is_object()) *completed = Json::object();
  valid_keys_.clear();
  task_keys_.clear();
  completed_ = 0;
  std::vector<GenerationTask> tasks;
  for (const GenerationTask& task : all_tasks_) {
    const std::string& key = task.resume_key;
    ++task_keys_[key];
    bool valid = false;
    if (const Json* entry = find_member(*completed, key); entry != nullptr && entry->is_object()) {
      const fs::path image = path_from_text(get_text(*entry, "output_path", ""));
      std::error_code error;
      // The image must lie in the records root: the output folder, or the input folder in
      // the storage mode "无文件夹", where the images lie beside their sources.
      valid = !image.empty() && fs::is_regular_file(image, error) && !error &&
              fs::file_size(image, error) > 0 && !error && lies_within(image, paths_.root);
    }
    if (valid) {
      valid_keys_.insert(key);
      ++completed_;
    } else {
      tasks.push_back(task);
    }
  }
  read_accepted();
  return tasks;
}

void ResumeBatch::read_accepted() {
  accepted_.clear();
  const ItemKeys keys(all_tasks_);
  // The key of an item this run may continue: a task of the batch without a valid completed
  // entry (a valid completed entry wins over everything the service accepted).
  const auto open_key = [&](const Json& item) {
    if (!item.is_object()) return std::string();
    std::string key = keys.key_of(item);
    if (key.empty() || task_keys_.count(key) == 0 || valid_keys_.count(key) != 0) key.clear();
    return key;
  };
  const auto usable_id = [&](const Json& item) {
    std::string id = strip(get_text(item, "task_id", ""));
    if (!id.empty() && !is_plain_task_id(id)) {
      events_.run_log_line("断点续跑：任务记录中的任务 ID 不可用，已忽略：" +
                           display_text(short_api_error(id, 80)));
      id.clear();
    }
    return id;
  };
  const auto take_route = [](AcceptedRecord& record, const Json& item, const std::string& id) {
    // An id the service said is gone is kept in the record but never polled again.
    record.task_id = find_member(item, GONE_KEY) != nullptr ? std::string() : id;
    record.provider = get_text(item, "provider", "");
    record.endpoint = get_text(item, "endpoint", "");
  };

  // Accepted items are appended in the order of their acceptance: per task, the latest one
  // with an id decides which id is polled, and the latest one names the image.
  std::unordered_map<std::string, std::string> deciding_ids;
  std::set<std::pair<std::string, std::string>> accepted_ids;
  // Per task with an accepted id: the latest acceptance stamp ("" when none is readable).
  std::unordered_map<std::string, std::string> last_accepted_at;
  for (const Json& item : get_list(resume_data_, ACCEPTED_KEY)) {
    const std::string key = open_key(item);
    if (key.empty()) continue;
    AcceptedRecord& record = accepted_[key];
    const Json time = get_value(item, "accepted_time", 0);
    record.accepted_time = time.is_number() ? time.get<double>() : 0;
    record.output_path = get_text(item, "output_path", "");
    const std::string id = usable_id(item);
    if (id.empty()) continue;
    deciding_ids[key] = id;
    accepted_ids.emplace(key, id);
    std::string& last = last_accepted_at[key];
    const std::string stamp = get_text(item, "accepted_at", "");
    if (is_record_stamp(stamp) && stamp > last) last = stamp;
    take_route(record, item, id);
    record.finished = false;
  }
  // A pending download follows its own acceptance: it says the deciding id finished. A
  // pending id without an accepted item of its own (its acceptance could not be written)
  // decides when it was recorded after the task's latest acceptance, in a later second:
  // a pending download comes at least a download window after its own acceptance, and so
  // after every acceptance before it, so an acceptance in the same second came after it (a
  // newer id paid for once the pending one was given up). One the service said is gone
  // never decides. For a task without an accepted id (records written before
  // "accepted_tasks" existed) the latest pending item decides.
  for (const Json& item : get_list(resume_data_, PENDING_KEY)) {
    const std::string key = open_key(item);
    if (key.empty()) continue;
    const std::string id = usable_id(item);
    if (id.empty()) continue;
    AcceptedRecord& record = accepted_[key];
    if (const auto last = last_accepted_at.find(key); last != last_accepted_at.end()) {
      if (deciding_ids[key] == id) {
        record.finished = true;
        continue;
      }
      const std::string recorded = get_text(item, "recorded_at", "");
      if (accepted_ids.count({key, id}) > 0 || find_member(item, GONE_KEY) != nullptr ||
          last->second.empty() || !is_record_stamp(recorded) || recorded <= last->second) {
        continue;
      }
    }
    deciding_ids[key] = id;
    take_route(record, item, id);
    record.finished = true;
  }
  for (auto it = accepted_.begin(); it != accepted_.end();) {
    const bool empty = it->second.task_id.empty() && it->second.output_path.empty();
    it = empty ? accepted_.erase(it) : std::next(it);
  }
}

void ResumeBatch::require(const ResumeLock& lock) const {
  if (!lock.owns_lock() || lock.mutex() != &resume_lock) {
    throw Error("内部错误：未持有本批任务记录锁。");
  }
}

void ResumeBatch::write_or_restore(std::initializer_list<std::string_view> members,
                                   const std::function<void()>& change) {
  // Only the members the change touches are kept: the task snapshot is never copied.
  std::vector<std::pair<std::string, std::optional<Json>>> before;
  for (std::string_view member : members) {
    const Json* value = find_member(resume_data_, member);
    before.emplace_back(std::string(member),
                        value != nullptr ? std::optional<Json>(*value) : std::nullopt);
  }
  change();
  try {
    atomic_write_json(resume_file_, resume_data_);
  } catch (...) {
    // The record in memory stays what the file holds; a member kept its place.
    for (auto& [member, value] : before) {
      if (value) {
        resume_data_[member] = std::move(*value);
      } else {
        resume_data_.erase(member);
      }
    }
    throw;
  }
}

std::size_t ResumeBatch::completed_count(const ResumeLock& lock) const {
  require(lock);
  return completed_;
}

std::size_t ResumeBatch::waiting_at_service_count(const ResumeLock& lock) const {
  require(lock);
  std::size_t count = 0;
  for (const auto& [key, record] : accepted_) {
    if (record.task_id.empty() || valid_keys_.count(key) > 0) continue;
    const auto unwritten = unwritten_.find(key);
    if (unwritten != unwritten_.end() && unwritten->second.task_id == record.task_id) continue;
    if (const auto tasks = task_keys_.find(key); tasks != task_keys_.end()) count += tasks->second;
  }
  return count;
}

void ResumeBatch::write_resume_status(const ResumeLock& lock, std::string_view status,
                                      std::string_view last_name) {
  require(lock);
  const std::optional<std::string> active = control_.active_resume_batch_id();
  if (active && *active != batch_id_) return;
  write_file_bytes(paths_.status_file,
                   resume_progress_text(status, task_total(), completed_, stamp(), last_name));
  events_.status_text(std::string(status));
}

void ResumeBatch::record_completed(const ResumeLock& lock, const std::string& key,
                                   const Json& entry) {
  require(lock);
  write_or_restore({"completed", "updated_at"}, [&] {
    Json& completed = resume_data_["completed"];
    if (!completed.is_object()) completed = Json::object();
    completed[key] = entry;
    resume_data_["updated_at"] = stamp();
  });
  if (valid_keys_.insert(key).second) {
    const auto tasks = task_keys_.find(key);
    if (tasks != task_keys_.end()) completed_ += tasks->second;
  }
  accepted_.erase(key);
  unwritten_.erase(key);  // the image is recorded: nothing is left to fetch
}

void ResumeBatch::record_pending_download(const ResumeLock& lock, const GenerationTask& task,
                                          const std::string& task_id,
                                          const std::string& result_url) {
  require(lock);
  const std::string& key = task.resume_key;
  const double now = clock_.now();
  Json item = Json::object();
  item["task_id"] = task_id;
  item["result_url"] = result_url;
  item["base_name"] = task.base_name;
  item["prompt_index"] = task.prompt_index;
  item["recorded_at"] = stamp();
  item["status"] = "generated_waiting_for_download";
  item["resume_key"] = key;
  // The route of the id's acceptance: as recorded, or as the service gave it while its
  // record could not be written.
  const AcceptedRecord* route = nullptr;
  if (const auto known = accepted_.find(key);
      known != accepted_.end() && known->second.task_id == task_id) {
    route = &known->second;
  } else if (const auto unwritten = unwritten_.find(key);
             unwritten != unwritten_.end() && unwritten->second.task_id == task_id) {
    route = &unwritten->second;
  }
  const std::string provider = route != nullptr ? route->provider : std::string();
  const std::string endpoint = route != nullptr ? route->endpoint : std::string();
  if (route != nullptr) {
    item["provider"] = provider;
    item["endpoint"] = endpoint;
  }
  // An id without an accepted item of its own gets one in the same write, so that it is
  // the task's newest acceptance when the record is read back.
  const bool plain_id = !task_id.empty() && is_plain_task_id(task_id);
  std::optional<Json> acceptance;
  if (plain_id && !has_accepted_item(key, task_id)) {
    acceptance = Json::object();
    (*acceptance)["resume_key"] = key;
    (*acceptance)["task_id"] = task_id;
    (*acceptance)["provider"] = provider;
    (*acceptance)["endpoint"] = endpoint;
    (*acceptance)["accepted_at"] = stamp();
    (*acceptance)["accepted_time"] = now;
  }
  write_or_restore({PENDING_KEY, ACCEPTED_KEY, "updated_at"}, [&] {
    list_member(resume_data_, PENDING_KEY).push_back(std::move(item));
    if (acceptance) list_member(resume_data_, ACCEPTED_KEY).push_back(std::move(*acceptance));
    resume_data_["updated_at"] = stamp();
  });
  if (plain_id) {
    AcceptedRecord& record = accepted_[key];
    if (record.task_id != task_id) {
      record.provider = provider;
      record.endpoint = endpoint;
    }
    if (acceptance) record.accepted_time = now;
    record.task_id = task_id;
    record.finished = true;
  }
  unwritten_.erase(key);
}

bool ResumeBatch::has_accepted_item(const std::string& key, const std::string& task_id) const {
  for (const Json& item : get_list(resume_data_, ACCEPTED_KEY)) {
    if (item.is_object() && get_text(item, "resume_key", "") == key &&
        strip(get_text(item, "task_id", "")) == task_id) {
      return true;
    }
  }
  return false;
}

void ResumeBatch::record_accepted(const ResumeLock& lock, const GenerationTask& task,
                                  const std::string& task_id, const std::string& provider,
                                  const std::string& endpoint) {
  require(lock);
  const std::string& key = task.resume_key;
  // A note tried again keeps the time the service accepted the task.
  double accepted_time = clock_.now();
  if (const auto earlier = unwritten_.find(key);
      earlier != unwritten_.end() && earlier->second.task_id == task_id) {
    accepted_time = earlier->second.accepted_time;
  }
  const AcceptedRecord accepted{task_id, provider, endpoint, accepted_time, "", false};
  // Written at once: the service has begun to charge.
  try {
    write_or_restore({ACCEPTED_KEY}, [&] {
      list_member(resume_data_, ACCEPTED_KEY).push_back(accepted_item(key, accepted));
    });
  } catch (...) {
    // Kept for a later write: a pending download of the id, a try while the task polls, or
    // the task's end. A retry in this run continues it all the same.
    unwritten_[key] = accepted;
    accepted_[key] = accepted;
    throw;
  }
  unwritten_.erase(key);
  accepted_[key] = accepted;
}

std::string ResumeBatch::unwritten_task_id(const ResumeLock& lock, const std::string& key) const {
  require(lock);
  const auto unwritten = unwritten_.find(key);
  return unwritten == unwritten_.end() ? std::string() : unwritten->second.task_id;
}

void ResumeBatch::write_unwritten_acceptance(const ResumeLock& lock, const std::string& key) {
  require(lock);
  const auto unwritten = unwritten_.find(key);
  if (unwritten == unwritten_.end()) return;
  const AcceptedRecord accepted = unwritten->second;
  if (!has_accepted_item(key, accepted.task_id)) {
    write_or_restore({ACCEPTED_KEY}, [&] {
      list_member(resume_data_, ACCEPTED_KEY).push_back(accepted_item(key, accepted));
    });
  }
  unwritten_.erase(key);
  accepted_[key] = accepted;
}

void ResumeBatch::record_output_name(const ResumeLock& lock, const GenerationTask& task,
                                     const fs::path& name, double asked_time) {
  require(lock);
  const std::string& key = task.resume_key;
  const std::string path = path_text(resolved_path(name.parent_path()) / name.filename());
  const auto known = accepted_.find(key);
  // An acceptance whose write failed goes into this write with the name: a record holding
  // the name without the task's id would lead a continuation to create the task again.
  const auto unwritten = unwritten_.find(key);
  const std::optional<AcceptedRecord> acceptance =
      unwritten != unwritten_.end() ? std::optional<AcceptedRecord>(unwritten->second)
                                    : std::nullopt;
  const auto note_name = [&] {
    Json& accepted = list_member(resume_data_, ACCEPTED_KEY);
    if (acceptance && !has_accepted_item(key, acceptance->task_id)) {
      Json item = accepted_item(key, *acceptance);
      item["output_path"] = path;
      item["output_named_at"] = stamp();
      accepted.push_back(std::move(item));
      return;
    }
    // Beside the task's latest accepted item when it has one in this record.
    if (known != accepted_.end()) {
      for (auto item = accepted.rbegin(); item != accepted.rend(); ++item) {
        if (item->is_object() && get_text(*item, "resume_key", "") == key) {
          (*item)["output_path"] = path;
          (*item)["output_named_at"] = stamp();
          return;
        }
      }
    }
    Json item = Json::object();
    item["resume_key"] = key;
    item["task_id"] = "";
    item["provider"] = "";
    item["endpoint"] = "";
    item["accepted_at"] = format_time(asked_time, std::string(STAMP_FORMAT));
    item["accepted_time"] = asked_time;
    item["output_path"] = path;
    item["output_named_at"] = stamp();
    accepted.push_back(std::move(item));
  };
  write_or_restore({ACCEPTED_KEY, "updated_at"}, [&] {
    note_name();
    resume_data_["updated_at"] = stamp();
  });
  AcceptedRecord& record = accepted_[key];
  if (acceptance) {
    record = *acceptance;
    unwritten_.erase(key);
  } else if (known == accepted_.end()) {
    record.accepted_time = asked_time;
  }
  record.output_path = path;
}

std::optional<AcceptedRecord> ResumeBatch::accepted_for(const ResumeLock& lock,
                                                        const std::string& key) const {
  require(lock);
  const auto found = accepted_.find(key);
  if (found == accepted_.end()) return std::nullopt;
  return found->second;
}

void ResumeBatch::forget_accepted_id(const ResumeLock& lock, const std::string& key) {
  require(lock);
  const auto found = accepted_.find(key);
  if (found != accepted_.end()) found->second.task_id.clear();
}

void ResumeBatch::mark_accepted_gone(const ResumeLock& lock, const std::string& key) {
  require(lock);
  const auto found = accepted_.find(key);
  if (found == accepted_.end() || found->second.task_id.empty()) return;
  const std::string id = std::exchange(found->second.task_id, std::string());
  // An acceptance of it that could not be written is no longer worth writing.
  if (const auto unwritten = unwritten_.find(key);
      unwritten != unwritten_.end() && unwritten->second.task_id == id) {
    unwritten_.erase(unwritten);
  }
  // The item that decided the id: the task's latest accepted item with it, or for a record
  // without one its latest pending item.
  const ItemKeys keys(all_tasks_);
  for (std::string_view list : {ACCEPTED_KEY, PENDING_KEY}) {
    const Json* items = find_member(resume_data_, list);
    if (items == nullptr || !items->is_array()) continue;
    for (std::size_t at = items->size(); at-- > 0;) {
      const Json& item = (*items)[at];
      if (!item.is_object() || keys.key_of(item) != key ||
          strip(get_text(item, "task_id", "")) != id) {
        continue;
      }
      write_or_restore({list}, [&] { resume_data_[std::string(list)][at][GONE_KEY] = stamp(); });
      return;
    }
  }
}

bool ResumeBatch::completed_elsewhere(const ResumeLock& lock, const std::string& key,
                                      const fs::path& image) const {
  require(lock);
  const Json* completed = find_member(resume_data_, "completed");
  if (completed == nullptr || !completed->is_object()) return false;
  const fs::path wanted = resolved_path(image);
  for (const auto& entry : completed->items()) {
    if (entry.key() == key || !entry.value().is_object()) continue;
    if (resolved_path(path_from_text(get_text(entry.value(), "output_path", ""))) == wanted) {
      return true;
    }
  }
  return false;
}

CloseOutcome close_latest_resume_task(std::string_view storage_mode_var,
                                      std::string_view input_dir_var,
                                      std::string_view output_dir_var, RunControl& control,
                                      Clock& clock, const RecordsRootGate& gate) {
  CloseOutcome outcome;
  const std::string root_text = strip(
      strip(storage_mode_var) == label(StorageMode::no_folder) ? input_dir_var : output_dir_var);
  if (root_text.empty()) {
    outcome.box = {NoticeKind::information, "关闭任务", "请先选择上次任务使用的图片或输出文件夹。"};
    return outcome;
  }
  if (gate.is_held(path_from_text(root_text))) {
    outcome.box = {NoticeKind::warning, "关闭任务", std::string(CLOSE_WHILE_RUNNING_TEXT)};
    return outcome;
  }
  const ResumePaths paths = resume_paths(path_from_text(root_text));
  const auto found = find_latest_record(
      paths, [&](const std::string& line) { outcome.log_lines.push_back(line); });
  if (!found) {
    outcome.box = {NoticeKind::information, "关闭任务", "当前输出文件夹没有可关闭的未完成任务。"};
    return outcome;
  }
  const fs::path& file = found->first;
  const std::string stamp = format_time(clock.now(), std::string(STAMP_FORMAT));
  std::size_t left_behind = 0;
  if (std::optional<Json> record = read_record_strictly(file)) {
    left_behind = paid_tasks_left(*record);
    (*record)["status"] = "closed";
    (*record)["closed_at"] = stamp;
    atomic_write_json(file, *record);
  } else {
    // Never overwritten: the damaged record is kept beside, and the blank index closes it.
    const fs::path aside = next_available_output_path(
        fs::path(file).concat(".damaged_" + format_time(clock.now(), "%Y%m%d-%H%M%S")));
    std::error_code error;
    fs::rename(file, aside, error);
    if (error) {
      throw Error("任务记录无法读取，且无法移到一旁保存：" + display_path_text(file) + "（" +
                  error.message() + "）");
    }
    outcome.log_lines.push_back("任务记录无法读取，已移到一旁保存：" +
                                display_path_text(aside.filename()));
  }
  std::error_code error;
  fs::create_directories(paths.folder, error);
  if (error) {
    throw Error("无法创建任务记录文件夹：" + display_path_text(paths.folder) + "（" +
                error.message() + "）");
  }
  Json index = Json::object();
  index["version"] = 2;
  index["active_file"] = "";
  index["batch_id"] = "";
  index["status"] = "closed";
  index["completed"] = Json::object();
  atomic_write_json(paths.index_file, index);
  control.set_active_resume_batch_id("");
  try {
    write_file_bytes(paths.status_file, closed_progress_text(stamp));
  } catch (const std::exception&) {
    // The progress text is only a note for people; the records are closed already.
  }
  outcome.log_lines.push_back("未完成任务已关闭，下次点开始将建立全新任务。");
  if (left_behind > 0) {
    outcome.log_lines.push_back("已关闭的任务中有 " + std::to_string(left_behind) +
                                " 个已付费任务尚未取回图片，今后不再查询。");
  }
  outcome.box = {NoticeKind::information, "任务已关闭",
                 "未完成任务已关闭。\n\n现在可以点‘开始图生图’，将原文件夹作为全新任务重新运行。"};
  return outcome;
}

}  // namespace velmar::runs
