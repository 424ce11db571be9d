#include "runtime/safe_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/errors.h"

namespace velmar {
namespace {

/// One member as it will be extracted.
struct PlannedMember {
  zip_uint64_t index = 0;
  /// The stored name, for error texts.
  std::string name;
  /// The target below the destination, "." and ".." resolved; empty for the destination.
  std::filesystem::path relative;
  bool is_folder = false;
  zip_uint64_t declared_size = 0;
};

/// The open archive, discarded (never written) when it ends.
struct ArchiveHandle {
  zip_t* archive = nullptr;
  ~ArchiveHandle() {
    if (archive != nullptr) zip_discard(archive);
  }
};

/// One open member, closed when it ends.
struct MemberHandle {
  zip_file_t* file = nullptr;
  ~MemberHandle() {
    if (file != nullptr) zip_fclose(file);
  }
};

[[noreturn]] void unsafe() { throw Error(std::string(UNSAFE_PACKAGE_PATH_TEXT)); }
[[noreturn]] void oversized() { throw Error(std::string(OVERSIZED_PACKAGE_TEXT)); }

[[noreturn]] void archive_failed(zip_t* archive, const std::string& what) {
  throw Error("更新包无法解压" + what + "：" + zip_strerror(archive));
}

ArchiveHandle open_archive(const std::filesystem::path& path) {
  int code = 0;
  ArchiveHandle handle;
  handle.archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (handle.archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Error("更新包不是可读的ZIP压缩包：" + text);
  }
  return handle;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// The target of the stored `name` below the destination, "." and ".." resolved; nullopt for
/// a name that is absolute, starts with a drive or climbs above the destination.
std::optional<std::filesystem::path> confined_relative(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.starts_with('/')) return std::nullopt;  // absolute, or a network share ("//")
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::filesystem::path relative;
  for (const std::string& part : parts) relative /= part;
  return relative;
}

/// Whether `path` is `root` or lies below it, compared by whole components.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto root_end = root.end();
  if (!root.empty() && root.filename().empty()) --root_end;  // a trailing "/" of the root
  const auto [mismatch, _] = std::mismatch(root.begin(), root_end, path.begin(), path.end());
  return mismatch == root_end;
}

std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
  if (error) throw Error("无法确定解压目标 " + path.string() + "：" + error.message());
  return result;
}

/// Whether member `index` is stored as a symbolic link by a Unix archiver.
bool is_link_member(zip_t* archive, zip_uint64_t index, bool& is_folder) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  if (system != ZIP_OPSYS_UNIX) return false;
  const mode_t mode = static_cast<mode_t>(attributes >> 16);
  if (S_ISDIR(mode)) is_folder = true;
  return S_ISLNK(mode);
}

/// Every member, checked; throws before anything is written.
std::vector<PlannedMember> plan_members(zip_t* archive, const std::filesystem::path& root,
                                        const ExtractLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) archive_failed(archive, "");
  if (static_cast<std::uint64_t>(count) > limits.max_members) oversized();
  std::vector<PlannedMember> members;
  members.reserve(static_cast<std::size_t>(count));
  std::uint64_t declared_total = 0;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      archive_failed(archive, "");
    }
    PlannedMember member;
    member.index = index;
    member.name = stat.name;
    member.declared_size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    const std::optional<std::filesystem::path> relative = confined_relative(member.name);
    if (!relative) unsafe();
    if (!lies_within(resolved(root / *relative), root)) unsafe();
    if (is_link_member(archive, index, member.is_folder)) unsafe();
    member.relative = *relative;
    member.is_folder = member.is_folder || member.name.ends_with('/') ||
                       member.name.ends_with('\\') || relative->empty();
    if (member.declared_size >
        limits.max_total_bytes - std::min(declared_total, limits.max_total_bytes)) {
      oversized();
    }
    declared_total += member.declared_size;
    members.push_back(std::move(member));
  }
  return members;
}

void create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw Error("无法创建文件夹 " + folder.string() + "：" + error.message());
}

/// The extracted file, closed when it ends.
struct OutputHandle {
  int fd = -1;
  ~OutputHandle() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void write_failed(const std::filesystem::path& target) {
  throw Error("无法写入解压文件 " + target.string() + "：" + std::strerror(errno));
}

void write_all(int fd, std::string_view piece, const std::filesystem::path& target) {
  while (!piece.empty()) {
    const ssize_t done = ::write(fd, piece.data(), piece.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) write_failed(target);
    piece.remove_prefix(static_cast<std::size_t>(done));
  }
}

/// Writes member `member` to `target` (replaced when it is a file, never through a link);
/// adds what it wrote to `written_total`.
void extract_file(zip_t* archive, const PlannedMember& member, const std::filesystem::path& target,
                  std::uint64_t& written_total, const ExtractLimits& limits) {
  MemberHandle input;
  input.file = zip_fopen_index(archive, member.index, 0);
  if (input.file == nullptr) archive_failed(archive, "（" + member.name + "）");
  OutputHandle output;
  output.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (output.fd < 0) write_failed(target);
  std::vector<char> buffer(64 * 1024);
  std::uint64_t written = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(input.file, buffer.data(), buffer.size());
    if (got < 0) {
      throw Error("更新包无法解压（" + member.name + "）：" + zip_file_strerror(input.file));
    }
    if (got == 0) break;
    written += static_cast<std::uint64_t>(got);
    written_total += static_cast<std::uint64_t>(got);
    if (written > member.declared_size || written_total > limits.max_total_bytes) oversized();
    write_all(output.fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)), target);
  }
  const int fd = output.fd;
  output.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) write_failed(target);
}

}  // namespace

void _safe_extract(const std::filesystem::path& archive_path,
                   const std::filesystem::path& destination, const ExtractLimits& limits) {
  const std::filesystem::path root = resolved(std::filesystem::absolute(destination));
  ArchiveHandle handle = open_archive(archive_path);
  const std::vector<PlannedMember> members = plan_members(handle.archive, root, limits);
  create_folder(root);
  std::uint64_t written_total = 0;
  for (const PlannedMember& member : members) {
    const std::filesystem::path target = root / member.relative;
    if (member.is_folder) {
      create_folder(target);
      continue;
    }
    create_folder(target.parent_path());
    // A folder of the package may not turn into a way out of the destination.
    if (!lies_within(resolved(target.parent_path()), root)) unsafe();
    extract_file(handle.archive, member, target, written_total, limits);
  }
}

}  // namespace velmar
