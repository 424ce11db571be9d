#include "records/output_registry.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/text.h"
#include "base/time_format.h"
#include "records/atomic_writes.h"
#include "records/file_names.h"
#include "records/registry_write_cache.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

fs::path registry_file(const fs::path& input_dir) {
  return input_dir / path_from_text(GENERATED_OUTPUT_REGISTRY_NAME);
}

// The registries this process last wrote (a few input folders), made at first use.
struct RegistryCacheState {
  std::mutex mutex;
  /// Guarded by `mutex`.
  RegistryWriteCache cache{4};
};

RegistryCacheState& registry_cache() {
  static RegistryCacheState state;
  return state;
}

OutputRegistryRead read_registry_file(const fs::path& file) {
  OutputRegistryRead result;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) return result;
  result.state = OutputRegistryRead::State::damaged;
  Json parsed;
  try {
    parsed = parse_json(read_file_bytes(file), /*allow_bom=*/true);
  } catch (const std::exception&) {
    return result;
  }
  if (!parsed.is_object()) return result;
  const auto member = parsed.find("generated_files");
  if (member != parsed.end()) {
    if (!member->is_array()) return result;
    for (const Json& element : *member) {
      if (!element.is_string()) continue;
      const std::string& text = element.get_ref<const std::string&>();
      if (strip(text).empty()) continue;
      result.keys.insert(_normalized_path_key(path_from_text(text)));
    }
  }
  result.state = OutputRegistryRead::State::intact;
  return result;
}

void move_damaged_registry_aside(const fs::path& file, Clock& clock) {
  const fs::path aside = next_available_output_path(
      fs::path(file).concat(".damaged_" + format_time(clock.now(), "%Y%m%d-%H%M%S")));
  std::error_code error;
  fs::rename(file, aside, error);
  if (error) {
    throw Error("已生成图片记录无法读取，且无法移到一旁保存：" + display_path_text(file) + "（" +
                error.message() + "）");
  }
}

// A JSON string literal as the JSON file format writes it (the text is valid UTF-8
// apart from byte escapes).
std::string json_string_literal(const std::string& text) {
  std::string literal = "\"";
  append_json_escaped(literal, text);
  literal += '"';
  return literal;
}

using RegistryEntries = std::vector<std::pair<std::string, std::string>>;

// The entries of a set of keys, sorted.
RegistryEntries sorted_entries(const PathKeySet& keys) {
  RegistryEntries entries;
  entries.reserve(keys.size() + 1);
  for (const std::string& key : keys) entries.emplace_back(key, json_string_literal(key));
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Adds `key` at its place unless it is there.
void insert_key(RegistryEntries& entries, const std::string& key) {
  const auto at =
      std::lower_bound(entries.begin(), entries.end(), key,
                       [](const auto& entry, const std::string& k) { return entry.first < k; });
  if (at != entries.end() && at->first == key) return;
  entries.emplace(at, key, json_string_literal(key));
}

// The registry file text, written directly: the same bytes as json_file_text of
// {"version": 1, "updated_at": ..., "generated_files": [...]}, without building a
// JSON value of every entry.
// `text` keeps its buffer, so a run's successive records reuse one allocation.
void write_registry_text(std::string& text, const std::string& updated_at,
                         const RegistryEntries& entries) {
  std::size_t size = 128 + updated_at.size();
  for (const auto& entry : entries) size += entry.second.size() + 8;
  text.clear();
  text.reserve(size);
  text += "{\r\n  \"version\": 1,\r\n  \"updated_at\": ";
  text += json_string_literal(updated_at);
  text += ",\r\n  \"generated_files\": ";
  if (entries.empty()) {
    text += "[]";
  } else {
    text += "[";
    bool first = true;
    for (const auto& entry : entries) {
      text += first ? "\r\n    " : ",\r\n    ";
      text += entry.second;
      first = false;
    }
    text += "\r\n  ]";
  }
  text += "\r\n}";
}

}  // namespace

OutputRegistryRead read_generated_output_registry(const fs::path& input_dir) {
  return read_registry_file(registry_file(input_dir));
}

PathKeySet load_generated_output_registry(const fs::path& input_dir) {
  try {
    return read_generated_output_registry(input_dir).keys;
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

/// Rewrites the registry file of `registry` (the cached or `fresh` version) with its entries,
/// keeping the cache in step with the file. A write failure is raised.
void write_registry(RegistryCacheState& state, const fs::path& file, CachedRegistry* cached,
                    CachedRegistry& fresh, const std::string& updated_at) {
  CachedRegistry& registry = cached != nullptr ? *cached : fresh;
  // Until the new stamp is taken, the entry describes no version on disk; every way out
  // before that forgets it.
  write_registry_text(registry.text, updated_at, registry.entries);
  try {
    atomic_write_text(file, registry.text);
  } catch (...) {
    state.cache.forget(file);
    throw;
  }
  const std::optional<FileStamp> written = file_stamp(file);
  if (!written) {
    state.cache.forget(file);
    return;
  }
  registry.stamp = *written;
  if (cached == nullptr) state.cache.store(file, std::move(fresh));
}

}  // namespace

bool record_generated_output(const fs::path& input_dir, const fs::path& output_path, Clock& clock) {
  const fs::path file = registry_file(input_dir);
  const std::string new_key = _normalized_path_key(output_path);
  const std::string updated_at = format_time(clock.now(), "%Y-%m-%d %H:%M:%S");

  RegistryCacheState& state = registry_cache();
  std::lock_guard<std::mutex> lock(state.mutex);
  CachedRegistry* cached = state.cache.current(file, system_now_ns());
  CachedRegistry fresh;
  if (cached == nullptr) {
    OutputRegistryRead read = read_registry_file(file);
    if (read.state == OutputRegistryRead::State::damaged) move_damaged_registry_aside(file, clock);
    fresh.entries = sorted_entries(read.keys);
  }
  RegistryEntries& entries = cached != nullptr ? cached->entries : fresh.entries;
  const std::size_t before = entries.size();
  insert_key(entries, new_key);
  const bool added = entries.size() != before;
  write_registry(state, file, cached, fresh, updated_at);
  return added;
}

void remove_generated_output(const fs::path& input_dir, const fs::path& output_path, Clock& clock) {
  const fs::path file = registry_file(input_dir);
  const std::string key = _normalized_path_key(output_path);

  RegistryCacheState& state = registry_cache();
  std::lock_guard<std::mutex> lock(state.mutex);
  CachedRegistry* cached = state.cache.current(file, system_now_ns());
  CachedRegistry fresh;
  if (cached == nullptr) {
    OutputRegistryRead read = read_registry_file(file);
    // A registry that cannot be read keeps what it holds for a later look.
    if (read.state != OutputRegistryRead::State::intact) return;
    fresh.entries = sorted_entries(read.keys);
  }
  RegistryEntries& entries = cached != nullptr ? cached->entries : fresh.entries;
  const auto at =
      std::lower_bound(entries.begin(), entries.end(), key,
                       [](const auto& entry, const std::string& k) { return entry.first < k; });
  if (at == entries.end() || at->first != key) return;
  entries.erase(at);
  write_registry(state, file, cached, fresh, format_time(clock.now(), "%Y-%m-%d %H:%M:%S"));
}

}  // namespace velmar
