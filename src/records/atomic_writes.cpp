#include "records/atomic_writes.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "base/atomic_file.h"
#include "base/errors.h"
#include "records/failures.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {
long long process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long long>(getpid());
#endif
}

void create_parent_folders(const fs::path& target) {
  const fs::path folder = target.parent_path();
  if (folder.empty()) return;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw Error("无法创建文件夹：" + display_path_text(folder) + "（" + error.message() + "）");
  }
}
}  // namespace

void atomic_write_json(const fs::path& path, const Json& data) {
  create_parent_folders(path);
  atomic_write_text(path, json_file_text(data));  // a bad value fails before any write
}

void atomic_write_text(const fs::path& path, std::string_view text, bool create_folder) {
  if (create_folder) create_parent_folders(path);
  AtomicWriteOptions options;
  // The target's own bytes, never its text: a GBK name's escapes must not land on disk.
  options.temp_prefix = path.filename().string() + "." + std::to_string(process_id()) + "." +
                        std::to_string(current_thread_ident());
  options.temp_suffix = ".tmp";
  options.sync = false;
  atomic_replace(path, text, options);
}

std::string image_write_temp_prefix(const fs::path& path) {
  return path.filename().string() + "." + std::to_string(current_thread_ident());
}

void save_generated_bytes_with_retry(const fs::path& path, std::string_view data,
                                     long long attempts, Clock& clock) {
  const long long total = attempts < 1 ? 1 : attempts;
  AtomicWriteOptions options;
  options.temp_prefix = image_write_temp_prefix(path);
  // Listings skip files that end in ".part" until they are renamed into place.
  options.temp_suffix = ".part";
  options.create_parents = true;
  options.sync = false;
  std::string last_failure;
  for (long long attempt = 0; attempt < total; ++attempt) {
    try {
      create_parent_folders(path);
      atomic_replace(path, data, options);  // removes its part file when it fails
      return;
    } catch (const std::exception& error) {
      last_failure = error.what();
    }
    if (attempt + 1 < attempts) clock.sleep(1.0);
  }
  throw GeneratedImageSaveError(std::string(GENERATED_IMAGE_SAVE_FAILED_PREFIX) + last_failure);
}

}  // namespace velmar
