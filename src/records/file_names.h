#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/path_text.h"  // path_text, path_from_text: every name here is such a text

namespace velmar {

/// The suffix of a file name: from its last "." to the end when that dot is neither the
/// first nor the last character of the name, else empty ("a.tar.gz" gives ".gz";
/// ".png" and "x." give "").
std::string file_name_suffix(std::string_view name);

/// The file name without `file_name_suffix`.
std::string file_name_stem(std::string_view name);

/// `safe_name`'s length when none is given, in code points.
inline constexpr long long SAFE_NAME_LENGTH = 80;

/// Whether `safe_name` trims `c` from the ends of a name: a blank, "." or "_".
bool is_trimmed_by_safe_name(char32_t c);

/// A piece of a file name made from any text: every run of \ / : * ? " < > | CR LF TAB
/// becomes one "_", blanks, dots and underscores are trimmed from both ends, the rest
/// is cut to `max_len` code points; "product" when nothing is left. The byte escapes of
/// a name that is not UTF-8 (base/path_text.h) are kept, one code point each.
std::string safe_name(std::string_view name, long long max_len = SAFE_NAME_LENGTH);

/// Lower-cased full texts of output paths already handed out to pending tasks.
using ReservedPaths = std::set<std::string>;

/// The first of `path`, then "<stem>_2<suffix>", "<stem>_3<suffix>", ... in the same
/// folder that exists neither on disk (file, folder or link) nor, lower-cased, in
/// `reserved`; its lower-cased text is added to `reserved`. Creates nothing. With a
/// null `reserved` a fresh set is used. A file-system error of the test is raised.
std::filesystem::path next_available_output_path(const std::filesystem::path& path,
                                                 ReservedPaths* reserved = nullptr);

}  // namespace velmar
