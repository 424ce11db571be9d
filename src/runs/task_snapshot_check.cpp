#include "runs/task_snapshot_check.h"

#include <utility>

#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "records/file_names.h"
#include "records/resume_identity.h"

namespace velmar::runs {

namespace {

/// A whole number in 0..MAX_SNAPSHOT_COUNT, or none.
std::optional<std::int64_t> stored_count(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(MAX_SNAPSHOT_COUNT)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (!value.is_number_integer()) return std::nullopt;
  const auto number = value.get<std::int64_t>();
  if (number < 0 || number > MAX_SNAPSHOT_COUNT) return std::nullopt;
  return number;
}

/// The longest stored value a log line repeats, in characters.
constexpr std::size_t SHOWN_LENGTH = 60;

/// A stored value as a log line shows it: valid text, cut to SHOWN_LENGTH characters.
std::string shown(const Json& value) {
  std::u32string chars = utf8_decode(display_text(text_form(value)));
  if (chars.size() <= SHOWN_LENGTH) return utf8_encode(chars);
  chars.resize(SHOWN_LENGTH);
  return utf8_encode(chars) + "…";
}

std::string quoted(const Json& value) { return "“" + shown(value) + "”"; }

/// A stored name as a log line shows it: quoted, in the characters it was written with.
std::string quoted_name(const Json& value) {
  return value.is_string() ? quoted(Json(display_name_text(value.get<std::string>())))
                           : quoted(value);
}

}  // namespace

bool is_safe_base_name(std::string_view name) {
  // The byte escapes of a name that is not UTF-8 are what the planner keeps of it; a NUL
  // would end the name at the operating system, which `safe_name` does not guard against.
  if (!is_escaped_utf8(name) || name.find('\0') != std::string_view::npos) return false;
  const std::string safe = safe_name(name);
  if (safe == name) return true;
  // The planner's cut to the full length may end in a character that a second pass strips;
  // the name is safe when that strip is all the second pass does.
  std::u32string kept = utf8_decode(name);
  if (kept.size() != static_cast<std::size_t>(SAFE_NAME_LENGTH)) return false;
  while (!kept.empty() && is_trimmed_by_safe_name(kept.back())) kept.pop_back();
  return !kept.empty() && safe == utf8_encode(kept);
}

bool is_resume_key(std::string_view key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

SnapshotTaskCheck check_snapshot_task(const Json& item) {
  const auto refused = [](std::string reason) {
    return SnapshotTaskCheck{std::nullopt, std::move(reason)};
  };
  if (!item.is_object()) return refused("不是任务记录");
  GenerationTask task;

  for (auto [key, field] :
       {std::pair{"group_index", &task.group_index}, std::pair{"group_total", &task.group_total}}) {
    const Json value = get_value(item, key, 0);
    const std::optional<std::int64_t> number = stored_count(value);
    if (!number) return refused(std::string(key) + " 不是有效的整数：" + shown(value));
    *field = *number;
  }

  const Json stored_refs = get_value(item, "refs", Json::array());
  if (!stored_refs.is_array()) return refused("refs 不是图片列表");
  for (const Json& ref : stored_refs) {
    if (!ref.is_string() || ref.get<std::string>().empty())
      return refused("refs 中有一项不是图片路径");
    task.refs.push_back(ref.get<std::string>());
  }

  const Json base_name = get_value(item, "base_name", "");
  if (!base_name.is_string() || !is_safe_base_name(base_name.get<std::string>())) {
    return refused("名称 " + quoted_name(base_name) + " 不是安全的文件名");
  }
  task.base_name = base_name.get<std::string>();

  for (auto [key, field] : {std::pair{"prompt_index", &task.prompt_index},
                            std::pair{"prompt_total", &task.prompt_total}}) {
    const Json value = get_value(item, key, 0);
    const std::optional<std::int64_t> number = stored_count(value);
    if (!number) return refused(std::string(key) + " 不是有效的整数：" + shown(value));
    *field = *number;
  }

  for (auto [key, field] :
       {std::pair{"base_prompt", &task.base_prompt}, std::pair{"style_name", &task.style_name},
        std::pair{"style_reference", &task.style_reference}}) {
    const Json value = get_value(item, key, "");
    if (!value.is_string()) return refused(std::string(key) + " 不是文字");
    *field = value.get<std::string>();
  }

  const Json multi_style = get_value(item, "multi_style_selection", false);
  if (!multi_style.is_boolean()) return refused("multi_style_selection 不是真假值");
  task.multi_style_selection = multi_style.get<bool>();

  const Json key = get_value(item, "resume_key", "");
  if (!key.is_string() || !is_resume_key(key.get<std::string>())) {
    return refused("任务标识 " + quoted(key) + " 格式不对");
  }
  task.resume_key = key.get<std::string>();
  return SnapshotTaskCheck{std::move(task), std::string()};
}

std::vector<GenerationTask> checked_snapshot_tasks(
    const Json& snapshot, const std::function<void(const std::string&)>& run_log,
    std::vector<std::string>* refused_names) {
  std::vector<GenerationTask> tasks;
  const std::vector<Json> stored_items = stored_task_records(snapshot);
  for (std::size_t place = 0; place < stored_items.size(); ++place) {
    const Json& stored = stored_items[place];
    SnapshotTaskCheck check = check_snapshot_task(stored);
    if (check.task) {
      tasks.push_back(std::move(*check.task));
      continue;
    }
    run_log("任务记录中有一项任务无法安全使用，已跳过：" + check.refusal + "。");
    if (refused_names == nullptr) continue;
    const Json base_name = get_value(stored, "base_name", "");
    refused_names->push_back(base_name.is_string() && !base_name.get<std::string>().empty()
                                 ? quoted_name(base_name)
                                 : "第 " + std::to_string(place + 1) + " 项");
  }
  return tasks;
}

}  // namespace velmar::runs
