#include "records/output_registry.h"

#include <algorithm>
#include <map>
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

namespace velmar {

namespace fs = std::filesystem;

namespace {

fs::path registry_file(const fs::path& input_dir) {
  return input_dir / path_from_text(GENERATED_OUTPUT_REGISTRY_NAME);
}

// What identifies one version of the registry file on disk.
struct FileStamp {
  std::uintmax_t size = 0;
  fs::file_time_type mtime{};
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> file_stamp(const fs::path& file) {
  std::error_code error;
  FileStamp stamp;
  stamp.size = fs::file_size(file, error);
  if (error) return std::nullopt;
  stamp.mtime = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  return stamp;
}

// The registry this process last wrote, per file, so that a run's successive records
// do not parse and resolve every entry again. It is used only while the file on disk
// still has the size and modification time of that write.
// Each key is kept with its JSON string literal, so a rewrite only copies text.
using RegistryEntries = std::map<std::string, std::string>;

struct CachedRegistry {
  FileStamp stamp;
  RegistryEntries entries;
};

std::mutex cache_mutex;
std::map<std::string, CachedRegistry> cache;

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
    throw Error("已生成图片记录无法读取，且无法移到一旁保存：" + path_text(file) + "（" +
                error.message() + "）");
  }
}

// A JSON string literal as the JSON file format writes it (the text is valid UTF-8).
void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
  if (plain) {
    out += text;
    out += '"';
    return;
  }
  append_json_escaped(out, text);
  out += '"';
}

std::string json_string_literal(const std::string& text) {
  std::string literal;
  append_json_string(literal, text);
  return literal;
}

// The registry file text, written directly: the same bytes as json_file_text of
// {"version": 1, "updated_at": ..., "generated_files": [...]}, without building a
// JSON value of every entry.
std::string registry_text(const std::string& updated_at, const RegistryEntries& entries) {
  std::size_t size = 128 + updated_at.size();
  for (const auto& entry : entries) size += entry.second.size() + 8;
  std::string text;
  text.reserve(size);
  text += "{\r\n  \"version\": 1,\r\n  \"updated_at\": ";
  append_json_string(text, updated_at);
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
  return text;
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

void record_generated_output(const fs::path& input_dir, const fs::path& output_path, Clock& clock) {
  const fs::path file = registry_file(input_dir);
  const std::string cache_key = path_text(file);
  const std::string new_key = _normalized_path_key(output_path);
  const std::string updated_at = format_time(clock.now(), "%Y-%m-%d %H:%M:%S");

  std::lock_guard<std::mutex> lock(cache_mutex);
  auto cached = cache.find(cache_key);
  const std::optional<FileStamp> stamp = file_stamp(file);
  if (cached != cache.end() && !(stamp && cached->second.stamp == *stamp)) {
    cache.erase(cached);
    cached = cache.end();
  }
  RegistryEntries fresh;
  if (cached == cache.end()) {
    OutputRegistryRead read = read_registry_file(file);
    if (read.state == OutputRegistryRead::State::damaged) move_damaged_registry_aside(file, clock);
    for (const std::string& key : read.keys) fresh.emplace(key, json_string_literal(key));
  }
  RegistryEntries& entries = cached != cache.end() ? cached->second.entries : fresh;
  if (entries.find(new_key) == entries.end())
    entries.emplace(new_key, json_string_literal(new_key));
  try {
    atomic_write_text(file, registry_text(updated_at, entries));
  } catch (...) {
    cache.erase(cache_key);
    throw;
  }
  const std::optional<FileStamp> written = file_stamp(file);
  if (!written) {
    cache.erase(cache_key);
  } else if (cached != cache.end()) {
    cached->second.stamp = *written;
  } else {
    cache[cache_key] = CachedRegistry{*written, std::move(fresh)};
  }
}

}  // namespace velmar
