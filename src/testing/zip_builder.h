#pragma once

// ZIP archives made byte by byte for tests: members stored without compression, with any name
// (also "../x", absolute ones and duplicates), Unix file types (links, folders) and sizes or
// checksums that lie, so that readers can be tested with archives no archiver would write.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

/// One member of a test archive.
struct ZipMember {
  /// The stored name, byte for byte (flagged as UTF-8).
  std::string name;
  /// The stored bytes (for a link: its target).
  std::string data{};
  /// The Unix mode in the external attributes (type and permission bits).
  std::uint32_t unix_mode = 0100644;
  /// The uncompressed size written instead of the true one; above 0xFFFFFFFE it goes into a
  /// Zip64 extra field.
  std::optional<std::uint64_t> declared_size{};
  /// The CRC-32 written instead of the true one.
  std::optional<std::uint32_t> declared_crc{};

  /// A regular file.
  static ZipMember file(std::string name, std::string data);
  /// A folder entry (the name should end in "/").
  static ZipMember folder(std::string name);
  /// A symbolic link to `target`.
  static ZipMember link(std::string name, std::string target);
};

/// The CRC-32 (IEEE) of `bytes`.
std::uint32_t crc32_of(const std::string& bytes);

/// The bytes of an archive with `members` in order (local headers, central directory, end
/// record).
std::string make_zip(const std::vector<ZipMember>& members);

/// The bytes of an archive that the ZIP library writes with the regular files `members` (name
/// and data; the other fields are not used), each compressed with deflate.
std::string make_deflated_zip(const std::vector<ZipMember>& members);

/// `data` compressed as a gzip stream (for a body sent with "Content-Encoding: gzip").
std::string gzip_of(const std::string& data);

}  // namespace velmar
