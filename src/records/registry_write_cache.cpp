/*
 * Keeps the last written registries in a list ordered by use and decides whether an entry still
 * matches its file. A lookup compares the file's present stamp with the stored one, and where the
 * stamp is too coarse or too recent to be conclusive, it compares the bytes as well. A mismatch
 * drops the entry, so the caller has to read the file and store it again.
 */
#include "records/registry_write_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

namespace velmar {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
// The widest stamp resolution met in practice (FAT's 2 s modification times).
constexpr std::int64_t kCoarseWindowNs = 2 * kSecondNs;

std::int64_t ns_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kSecondNs + time.tv_nsec;
}

// Whether `file` holds exactly `bytes`, read piece by piece (no copy of the file).
bool file_holds(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  std::size_t at = 0;
  bool same = true;
  while (same) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only a clean end of file after all the bytes is a match; a read error or a shorter file is
      // not. For "ours" against a file holding "ou", the end comes at 2 of 4.
      same = n == 0 && at == bytes.size();
      break;
    }
    const auto count = static_cast<std::size_t>(n);
    // The length test comes first: it stops at a longer file and keeps the position passed to
    // compare in range, which would otherwise throw.
    same = at + count <= bytes.size() &&
           bytes.compare(at, count, std::string_view(buffer, count)) == 0;
    at += count;
  }
  ::close(fd);
  return same;
}

bool time_is_fine(std::int64_t time_ns, std::int64_t now_ns) {
  if (time_ns % kSecondNs == 0) return false;
  return time_ns <= now_ns - kCoarseWindowNs;
}

}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.mtime_ns = ns_of(info.st_mtim);
  stamp.ctime_ns = ns_of(info.st_ctim);
  return stamp;
}

bool stamp_is_fine(const FileStamp& stamp, std::int64_t now_ns) {
  // Both times must pass, because a program can set the modification time back while the change
  // time still moves.
  return time_is_fine(stamp.mtime_ns, now_ns) && time_is_fine(stamp.ctime_ns, now_ns);
}

std::int64_t system_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// At least one entry must fit, or store would evict the entry it returns.
RegistryWriteCache::RegistryWriteCache(std::size_t capacity)
    : capacity_(capacity < 1 ? 1 : capacity) {}

RegistryWriteCache::Entries::iterator RegistryWriteCache::find(const fs::path& file) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == file) return it;
  }
  return entries_.end();
}

CachedRegistry* RegistryWriteCache::current(const fs::path& file, std::int64_t now_ns) {
  const auto it = find(file);
  if (it == entries_.end()) return nullptr;
  CachedRegistry& cached = it->second;
  const std::optional<FileStamp> stamp = file_stamp(file);
  bool same = stamp && *stamp == cached.stamp;
  // An unreadable file counts as changed: reading it afresh says why.
  if (same && !stamp_is_fine(*stamp, now_ns)) same = file_holds(file, cached.text);
  if (!same) {
    entries_.erase(it);
    return nullptr;
  }
  // Splicing relinks the node without moving its contents, so pointers to the entry stay valid.
  entries_.splice(entries_.begin(), entries_, it);
  return &entries_.front().second;
}

CachedRegistry& RegistryWriteCache::store(const fs::path& file, CachedRegistry registry) {
  // Removing the old entry first keeps one entry per path.
  forget(file);
  entries_.emplace_front(file, std::move(registry));
  while (entries_.size() > capacity_) entries_.pop_back();
  return entries_.front().second;
}

void RegistryWriteCache::forget(const fs::path& file) {
  const auto it = find(file);
  if (it != entries_.end()) entries_.erase(it);
}

}  // namespace velmar
