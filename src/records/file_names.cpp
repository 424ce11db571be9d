/*
 * Splits file names, cleans text for use in them, and finds output paths that are still free. The
 * stem and the suffix rest on the same dot search, so joining the two gives back the whole name.
 * The search for a free path uses that split to put its number before the suffix, and records its
 * choice in the caller's set, so that later calls skip paths whose files are not written yet.
 */
#include "records/file_names.h"

#include <string>

#include "base/text.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {
// Position of the dot that starts the suffix, or npos.
std::size_t suffix_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  return dot;
}

bool is_unsafe_file_char(char32_t c) {
  switch (c) {
    case U'\\':
    case U'/':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case U'\r':
    case U'\n':
    case U'\t':
      return true;
    default:
      return false;
  }
}
}  // namespace

std::string file_name_suffix(std::string_view name) {
  const std::size_t dot = suffix_dot(name);
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string file_name_stem(std::string_view name) {
  const std::size_t dot = suffix_dot(name);
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

bool is_trimmed_by_safe_name(char32_t c) { return c == U' ' || c == U'.' || c == U'_'; }

std::string safe_name(std::string_view name, long long max_len) {
  std::u32string replaced;
  // Only replaced characters form a run; an underscore already in the text is not merged, so
  // "a_/b" gives "a__b".
  bool in_run = false;
  for (char32_t c : utf8_decode(name)) {
    if (is_unsafe_file_char(c)) {
      if (!in_run) replaced.push_back(U'_');
      in_run = true;
    } else {
      replaced.push_back(c);
      in_run = false;
    }
  }
  // Trimming comes before the cut, so the result may still end in a blank or a dot where the limit
  // falls.
  std::size_t begin = 0;
  std::size_t end = replaced.size();
  while (begin < end && is_trimmed_by_safe_name(replaced[begin])) ++begin;
  while (end > begin && is_trimmed_by_safe_name(replaced[end - 1])) --end;
  std::u32string kept = replaced.substr(begin, end - begin);
  // A negative limit must become 0 before the cast below, which would otherwise turn it into a
  // huge unsigned number and cut nothing.
  if (max_len < 0) max_len = 0;
  if (kept.size() > static_cast<std::size_t>(max_len))
    kept.resize(static_cast<std::size_t>(max_len));
  return kept.empty() ? std::string("product") : utf8_encode(kept);
}

fs::path next_available_output_path(const fs::path& path, ReservedPaths* reserved) {
  ReservedPaths local;
  ReservedPaths& taken = reserved != nullptr ? *reserved : local;
  const std::string name = path_text(path.filename());
  const std::string stem = file_name_stem(name);
  const std::string suffix = file_name_suffix(name);
  const fs::path folder = path.parent_path();

  // Both sides are lower-cased, so paths that differ only in case block each other within the set.
  auto is_taken = [&](const fs::path& candidate) {
    // A dangling link counts as present: writing through it would land elsewhere.
    if (fs::exists(fs::symlink_status(candidate))) return true;
    return taken.count(to_lower(path_text(candidate))) > 0;
  };

  fs::path candidate = path;
  for (unsigned long long counter = 2; is_taken(candidate); ++counter) {
    candidate = folder / path_from_text(stem + "_" + std::to_string(counter) + suffix);
  }
  taken.insert(to_lower(path_text(candidate)));
  return candidate;
}

}  // namespace velmar
