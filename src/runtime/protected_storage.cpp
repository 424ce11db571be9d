#include "runtime/protected_storage.h"

#include <mutex>

#include "base/atomic_file.h"
#include "base/text.h"
#include "platform/data_protection.h"

namespace velmar {

std::string _dpapi_protect(std::string_view data) {
  return platform::user_data_protection().protect(data, RUNTIME_CACHE_ENTROPY,
                                                  RUNTIME_CACHE_DESCRIPTION);
}

std::string _dpapi_unprotect(std::string_view data) {
  return platform::user_data_protection().unprotect(data, RUNTIME_CACHE_ENTROPY).data;
}

Json read_protected_json(const std::filesystem::path& path) {
  try {
    std::string text = _dpapi_unprotect(read_file_bytes(path));
    if (!is_valid_utf8(text)) return Json::object();
    Json value = parse_json(text, /*allow_bom=*/false);
    if (value.is_object()) return value;
  } catch (const std::exception&) {
    // Missing, foreign, damaged or malformed: no cache.
  }
  return Json::object();
}

void write_protected_json(const std::filesystem::path& path, const Json& record) {
  std::string protected_bytes = _dpapi_protect(json_compact(record, ",", ":"));
  // Writers on different threads (start-up or window installation, background refresh)
  // take turns, so the cache ends with the record written last.
  static std::mutex write_mutex;
  std::lock_guard lock(write_mutex);
  // "<name>.<random>.tmp": ".tmp" in place of ".bin", and a fresh name nobody can plant.
  AtomicWriteOptions options;
  options.temp_prefix = path.stem().string();
  options.temp_suffix = ".tmp";
  // The cache holds the runtime keys: readable by its owner only.
  options.mode = 0600;
  atomic_replace(path, protected_bytes, options);
}

}  // namespace velmar
