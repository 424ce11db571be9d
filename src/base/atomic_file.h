#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmar {

/// How `atomic_replace` writes.
struct AtomicWriteOptions {
  /// File name (not path) of the temporary file in the target's folder; empty picks a
  /// unique name "<target name>.<process id>.<random>.tmp".
  std::string temp_name;
  /// Create the target's missing parent folders first.
  bool create_parents = false;
  /// Flush the temporary file and then the folder to the storage device, so that a
  /// crash or power loss leaves the old or the new content, never a torn file.
  bool sync = true;
};

/// Replaces `target` with `bytes` so that readers only ever see the old or the new
/// complete file: writes a temporary file beside the target, flushes it, renames it
/// over the target and flushes the folder. On failure the temporary file is removed,
/// the target keeps its old content, and Error is thrown (with the system's reason).
void atomic_replace(const std::filesystem::path& target, std::string_view bytes,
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
