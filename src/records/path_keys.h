#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velmar {

/// The text that identifies a file on disk for every comparison of outputs and inputs:
/// absolute, resolved as far as the path exists, without a final separator (but the
/// root's), backslash separators, lower-cased.
/// Two spellings of one file that differ in letter case, slash direction or a link
/// give the same key. (On systems whose separator is "/", backslashes of the given
/// text count as separators too, so that a stored key reads back as the same key.)
std::string _normalized_path_key(const std::filesystem::path& path);

/// The path key of the entry `entry` of the folder whose path key is `folder_key`: the
/// same text as `_normalized_path_key(entry.path())`, but without asking the file system
/// again unless the entry is a link (or, where "/" is the separator, its name holds a
/// backslash), since resolving the folder already resolved every part but the name.
std::string entry_path_key(std::string_view folder_key,
                           const std::filesystem::directory_entry& entry);

/// A set of path keys, for lookups (the registry file sorts them itself).
using PathKeySet = std::unordered_set<std::string>;

/// Sorts paths by their lower-cased texts compared part by part, each part code point
/// by code point (stable).
void sort_paths_casefold(std::vector<std::filesystem::path>& paths);

/// The suffixes of the input images a run takes (lower case, with the dot).
inline constexpr std::array<std::string_view, 4> SUPPORTED_EXTS = {".jpg", ".jpeg", ".png",
                                                                   ".webp"};

/// Whether `name` (a file name) has one of SUPPORTED_EXTS as its suffix (the part from
/// the last dot that is neither the name's first nor last character), compared
/// lower-cased.
bool has_supported_image_suffix(const std::string& name);

}  // namespace velmar
