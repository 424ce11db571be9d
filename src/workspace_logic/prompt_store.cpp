/*
 * Each save reads the whole JSON object, changes one member and writes the whole object back. The
 * read result carries the members together with a damaged flag, and the save decides by that flag.
 * Lookups work on a store that is already parsed, so the caller reads first. The two disk steps
 * can be replaced one by one; an empty one falls back to the default defined here.
 */
#include "workspace_logic/prompt_store.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/time_format.h"

namespace velmar {
namespace fs = std::filesystem;

std::string task_prompt_store_key(const std::string& category_key, const std::string& playbook,
                                  const std::string& style_name) {
  return category_key + "::" + playbook + "::" + style_name;
}

PromptStoreRead read_prompt_store(const fs::path& file) {
  PromptStoreRead result;
  std::error_code error;
  // The link itself is examined, not its target, so a dangling link counts as an existing file.
  if (!fs::exists(fs::symlink_status(file, error))) return result;
  // Damage is assumed until the parse and the object check have passed, so the early return and
  // the catch need not set it.
  result.damaged = true;
  try {
    Json parsed = parse_json(read_file_bytes(file), /*allow_bom=*/true);
    if (!parsed.is_object()) return result;
    result.store = std::move(parsed);
  } catch (const std::exception&) {
    return result;
  }
  result.damaged = false;
  return result;
}

std::vector<std::string> saved_prompts(const Json& store, const std::string& key) {
  std::vector<std::string> texts;
  const auto member = store.find(key);
  if (member == store.end() || !member->is_array()) return texts;
  for (const Json& element : *member)
    texts.push_back(element.is_string() ? element.get<std::string>() : json_compact(element));
  return texts;
}

std::string prompt_store_text(const Json& store) {
  JsonFormat format;
  format.indent = 2;
  format.item_separator = ",";
  format.newline = "\n";
  return json_dump(store, format);
}

namespace {

void default_move(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  // This overload of rename reports through the code and does not throw; the save needs an
  // exception to stop before its write.
  if (error) throw Error(error.message());
}

void default_write(const fs::path& file, const std::string& bytes) {
  AtomicWriteOptions options;
  options.create_parents = true;
  atomic_replace(file, bytes, options);
}

/// A free name beside `file` for its damaged copy.
fs::path aside_name(const fs::path& file, Clock& clock) {
  const std::string base = path_text(file) + ".bad-" + format_time(clock.now(), "%Y%m%d-%H%M%S");
  fs::path candidate = path_from_text(base);
  std::error_code error;
  // The stamp counts whole seconds, so a second damaged file within one second gets "-2", the next
  // "-3".
  for (int n = 2; fs::exists(fs::symlink_status(candidate, error)); ++n)
    candidate = path_from_text(base + "-" + std::to_string(n));
  return candidate;
}

}  // namespace

void save_task_prompts(const fs::path& file, const std::string& key,
                       const std::vector<std::string>& values, Clock& clock,
                       const std::function<void(const std::string&)>& log,
                       const PromptStoreDisk& disk) {
  try {
    PromptStoreRead read = read_prompt_store(file);
    if (read.damaged) {
      const fs::path aside = aside_name(file, clock);
      (disk.move ? disk.move : default_move)(file, aside);
      if (log) log("提示词文件无法读取，已移到一旁：" + display_path_text(aside));
    }
    // An empty list is stored as [] and the key stays.
    read.store[key] = values;
    (disk.write ? disk.write : default_write)(file, prompt_store_text(read.store));
  } catch (const std::exception& error) {
    throw Error(std::string("提示词保存失败：") + error.what(), std::current_exception());
  }
}

}  // namespace velmar
