#pragma once

// The ZIP package of an XLSX workbook as a list of named parts held in memory: read
// whole from a file (with caps on the entry count and sizes, so a hostile template cannot
// fill the memory) and written back as the bytes of a new package. Built on libzip.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::titles {

/// One part of a package: its name inside the archive ("xl/workbook.xml") and its bytes.
struct PackagePart {
  std::string name;
  std::string data;
};

/// Every part of a package, in archive order.
using PackageParts = std::vector<PackagePart>;

/// The most parts and bytes a package may hold when it is read.
inline constexpr std::size_t PACKAGE_MAX_PARTS = 10000;
inline constexpr std::size_t PACKAGE_MAX_BYTES = 512u * 1024u * 1024u;

/// The parts of the package bytes `bytes`. Throws Error with `label` (the file's name)
/// when they are no readable ZIP archive or exceed the caps.
PackageParts read_package(std::string_view bytes, std::string_view label);

/// The parts of the package file at `path`. Throws Error naming the file.
PackageParts read_package_file(const std::filesystem::path& path);

/// A new ZIP archive holding `parts` in order, each deflated. Throws Error on failure.
std::string package_bytes(const PackageParts& parts);

/// The part called `name`, or null.
const PackagePart* find_part(const PackageParts& parts, std::string_view name);
PackagePart* find_part(PackageParts& parts, std::string_view name);

}  // namespace velmar::titles
