#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmar {

/// How `atomic_replace` writes.
struct AtomicWriteOptions {
  /// The temporary file in the target's folder is named `temp_prefix`, a dot, a random
  /// part of 12 letters and digits, and `temp_suffix`; an empty prefix stands for
  /// "<target name>.<process id>". A name longer than 255 bytes loses the end of its
  /// prefix (at a character boundary), never the random part or the suffix. The prefix is
  /// file-name bytes, joined as they are: one built from a target takes the target's own
  /// bytes (`filename().string()`), never its text.
  std::string temp_prefix;
  /// The end of the temporary file's name, e.g. ".tmp" or ".part".
  std::string temp_suffix = ".tmp";
  /// Create the target's missing parent folders first.
  bool create_parents = false;
  /// Flush the temporary file and then the folder to the storage device, so that a
  /// crash or power loss leaves the old or the new content, never a torn file.
  bool sync = true;
  /// The permission bits of the new file, less the umask (0600: only its owner may read it).
  unsigned mode = 0644;
  /// `atomic_create_new` only: told each name right before the rename to it is tried, so
  /// that a caller can note the name first; what it throws ends the write (the temporary
  /// file is removed).
  std::function<void(const std::filesystem::path& name)> before_rename{};
};

/// Replaces `target` with `bytes` so that readers only ever see the old or the new
/// complete file: writes a temporary file beside the target, flushes it, renames it
/// over the target and flushes the folder. The folder may be shared: the temporary file
/// is created anew under a fresh random name and never opened through a link or over an
/// existing file (a name that exists is skipped); it gets `options.mode` (0644) less the
/// umask, which the target then has. On failure the temporary file is removed, the target keeps its
/// old content, and Error is thrown (with the system's reason).
void atomic_replace(const std::filesystem::path& target, std::string_view bytes,
                    const AtomicWriteOptions& options = {});

/// Gives the next name to try when a file of the name `taken` already exists; an empty path
/// gives up.
using NextFreeName = std::function<std::filesystem::path(const std::filesystem::path& taken)>;

/// Writes `bytes` as a new file, never over an existing one: writes and flushes a temporary
/// file beside `target` as `atomic_replace` does, then renames it with RENAME_NOREPLACE (a
/// hard link and unlink where the file system lacks that flag). When a file of the name
/// exists, `next_name` gives the next name to try in the same folder, and the same temporary
/// file is renamed there. Returns the name written. On failure, also when `next_name` gives
/// up, the temporary file is removed, nothing is replaced, and Error is thrown.
std::filesystem::path atomic_create_new(const std::filesystem::path& target, std::string_view bytes,
                                        const NextFreeName& next_name,
                                        const AtomicWriteOptions& options = {});

/// The whole content of a file. Throws Error when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

/// Creates or truncates `path` and writes `bytes` directly (not atomically).
/// Throws Error on failure.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

/// Appends `bytes` to `path`, creating it when missing. Throws Error on failure.
void append_file_bytes(const std::filesystem::path& path, std::string_view bytes);

/// A number identifying the calling thread in the system (the kernel thread id),
/// for per-thread temporary file names.
std::uint64_t current_thread_ident();

}  // namespace velmar
