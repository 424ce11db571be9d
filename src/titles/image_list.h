#pragma once

// The images of a title run: the supported image files directly inside the input folder,
// in the order users see them (1, 2, 10; letter case ignored).

#include <compare>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace velmar::titles {

/// One part of a natural sort key: a case-folded text run, or a run of decimal digits
/// held as its value in decimal without leading zeros (any number of digits).
struct NaturalNumber {
  std::string digits;
  std::strong_ordering operator<=>(const NaturalNumber& other) const;
  bool operator==(const NaturalNumber& other) const = default;
};
using NaturalPart = std::variant<std::u32string, NaturalNumber>;

/// The sort key of a path's file name (suffix included): text and digit runs alternating,
/// starting and ending with a text (possibly empty). Any Unicode decimal digit counts.
/// Keys compare part by part, texts by code point and numbers by value; a shorter key
/// that is a prefix of a longer one sorts first.
std::vector<NaturalPart> _natural_sort_key(const std::filesystem::path& path);

/// Whether `a` sorts before `b` by their natural sort keys.
bool natural_less(const std::filesystem::path& a, const std::filesystem::path& b);

/// The regular files directly inside `folder` (links followed, sub-folders not entered)
/// whose suffix is a supported image suffix, stably sorted by natural key (equal keys
/// keep the listing order). Throws Error naming the folder when it cannot be listed.
std::vector<std::filesystem::path> list_title_images(const std::filesystem::path& folder);

}  // namespace velmar::titles
