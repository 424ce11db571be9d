#pragma once

// Safe extraction of update packages (ZIP archives from the client service). Every member is
// checked before anything is written: a member that would land outside the destination (an
// absolute, drive or network name, a ".." that climbs out, "\" taken as a separator too), a
// symbolic link, or an archive beyond the size and member caps refuses the whole package.
// Runs on the caller's thread; keeps no state.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace velmar {

/// The error of a package with a member outside the destination or a link member.
inline constexpr std::string_view UNSAFE_PACKAGE_PATH_TEXT = "更新包包含不安全路径。";

/// The error of a package beyond ExtractLimits.
inline constexpr std::string_view OVERSIZED_PACKAGE_TEXT =
    "更新包内容超出限制（最多20000个文件、共512 MB），已拒绝安装。";

/// The caps of one extraction.
struct ExtractLimits {
  /// Bytes of all members together, as declared and as written.
  std::uint64_t max_total_bytes = 512ull * 1024 * 1024;
  /// Members of the archive, folders included.
  std::size_t max_members = 20000;
};

/// Extracts every member of the ZIP archive `archive_path` below `destination` (created when
/// missing; resolved to an absolute path with links followed as far as it exists), keeping the
/// stored folder structure and replacing files of the same names. A stored name is read with
/// "/" and "\" as separators; "." parts are dropped and ".." parts go up, so "a/../c.txt" lands
/// at "c.txt" and "./" is the destination itself.
/// Raises, before anything is written: the archive reader's error for a file that is no
/// readable archive; UNSAFE_PACKAGE_PATH_TEXT for a name that starts with "/" or a drive, a
/// ".." above the destination, a target that resolves outside it, or a link member;
/// OVERSIZED_PACKAGE_TEXT when the archive has more than `limits.max_members` members or
/// declares more than `limits.max_total_bytes`. While extracting: the file system's or the
/// reader's error (a damaged member, a name in the way), or OVERSIZED_PACKAGE_TEXT when a
/// member holds more than it declared; the members extracted until then stay.
void _safe_extract(const std::filesystem::path& archive_path,
                   const std::filesystem::path& destination, const ExtractLimits& limits = {});

}  // namespace velmar
