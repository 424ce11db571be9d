#pragma once

// The output registry's write cache: the registries this process last wrote, so that a
// run's successive records neither parse nor resolve every entry again. A cached
// registry is used only while the file on disk is still the version written; another
// writer's version (another program instance, a peer on a network share) is always
// read back, also when it kept the size and the modification time.
//
// The cache itself takes no lock; its owner (the registry writer) holds one around
// every use.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

/// What identifies one version of a file on disk.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  ///< modification time, ns since 1970
  std::int64_t ctime_ns = 0;  ///< status change time, ns since 1970
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of `file`, or none when it cannot be examined (missing, access denied).
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

/// Whether `stamp` alone tells this version of a file from any later rewrite. Not when
/// a time is a whole second (a file system with coarse stamps: FAT, some network
/// shares), nor when a time lies less than 2 s before `now_ns` or after it (a rewrite
/// within the stamp's resolution could leave it as it is).
bool stamp_is_fine(const FileStamp& stamp, std::int64_t now_ns);

/// Now on the system clock, the clock of file time stamps, in ns since 1970.
std::int64_t system_now_ns();

/// One registry file as this process last wrote it.
struct CachedRegistry {
  FileStamp stamp;
  /// The bytes written.
  std::string text;
  /// The path keys in ascending order, each with its JSON string literal.
  std::vector<std::pair<std::string, std::string>> entries;
};

/// The registries last written, at most `capacity` files; the least recently used is
/// dropped first.
class RegistryWriteCache {
 public:
  /// A cache of at most `capacity` files (at least 1).
  explicit RegistryWriteCache(std::size_t capacity);

  /// The cached registry of `file` when the file on disk is still the version written:
  /// the same stamp and, unless the stamp is fine at `now_ns`, the same bytes. Else the
  /// entry is dropped and null returned. A found entry becomes the most recently used.
  CachedRegistry* current(const std::filesystem::path& file, std::int64_t now_ns);

  /// Keeps `registry` as the version of `file` (replacing an older one) and returns it.
  CachedRegistry& store(const std::filesystem::path& file, CachedRegistry registry);

  /// Drops the entry of `file`, if any.
  void forget(const std::filesystem::path& file);

  /// The number of files held.
  std::size_t size() const { return entries_.size(); }

 private:
  using Entries = std::list<std::pair<std::filesystem::path, CachedRegistry>>;
  Entries::iterator find(const std::filesystem::path& file);

  std::size_t capacity_;
  Entries entries_;  // most recently used first
};

}  // namespace velmar
