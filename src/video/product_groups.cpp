/*
 * Walks the input folder, gathers its images by the folder that directly holds them, and turns
 * each folder into a product group. Within a group the images are sorted by a natural key, the
 * main image is chosen from the sorted list and moved to the front, and the name prefix is then
 * taken from the folder or from the main image. The order matters, because both the choice of the
 * main image and its fallback take the first match in sorted order. File system errors are not
 * thrown from the walk: they skip an entry or end the walk with what was found so far.
 */
#include "video/product_groups.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/text.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

/// One run of the natural key: a text run or a digit run (its value as digits without
/// leading zeros, compared by length then digit by digit).
struct KeyPart {
  bool digits = false;
  std::u32string text;
};

// Compared field by field: role first (0 product, 1 other, 2 person), then the name parts, then
// the suffix. The suffix therefore decides only between names that are otherwise equal, such as
// x.jpg and x.png.
struct NaturalKey {
  int role = 1;
  std::vector<KeyPart> parts;
  std::u32string suffix;
};

bool part_less(const KeyPart& a, const KeyPart& b) {
  if (a.digits != b.digits) return a.digits;  // (0, n) before (1, text)
  // Without leading zeros a longer number is a larger one, so "9" sorts before "10". Comparing
  // text this way also has no overflow, however long the run is.
  if (a.digits && a.text.size() != b.text.size()) return a.text.size() < b.text.size();
  return a.text < b.text;
}

// Parts of a key alternate and begin with text, so equal positions hold the same kind of part.
// When one key is the beginning of the other, the shorter wins: "img" has one part, "img1" has
// three, and "img" comes first.
bool key_less(const NaturalKey& a, const NaturalKey& b) {
  if (a.role != b.role) return a.role < b.role;
  const std::size_t n = std::min(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (part_less(a.parts[i], b.parts[i])) return true;
    if (part_less(b.parts[i], a.parts[i])) return false;
  }
  if (a.parts.size() != b.parts.size()) return a.parts.size() < b.parts.size();
  return a.suffix < b.suffix;
}

std::string stem_of(const fs::path& path) { return file_name_stem(path_text(path.filename())); }
std::string suffix_of(const fs::path& path) { return file_name_suffix(path_text(path.filename())); }

/// The digits as ASCII without leading zeros ("0" for zero).
std::u32string digit_value_text(const std::u32string& run) {
  std::u32string out;
  for (char32_t cp : run) {
    const int d = digit_value(cp);
    // Skips zeros only until the first other digit is stored: "007" gives "7", while "100" keeps
    // both zeros.
    if (out.empty() && d == 0) continue;
    out += static_cast<char32_t>(U'0' + d);
  }
  return out.empty() ? U"0" : out;
}

// Splits the lower-cased stem into alternating text and digit runs. "img10" becomes "img", 10 and
// an empty text; "10a" becomes an empty text, 10 and "a". Names that differ only in leading zeros,
// such as "a-1" and "a-01", get equal parts.
NaturalKey natural_key(const fs::path& path) {
  NaturalKey key;
  const std::string stem = to_lower(stem_of(path));
  const bool product =
      contains(stem, "产品") || contains(stem, "商品") || contains(stem, "product");
  const bool person = contains(stem, "人物") || contains(stem, "角色") || contains(stem, "模特") ||
                      contains(stem, "person") || contains(stem, "character");
  // The product word wins when a name holds both kinds, so "人物产品" gets role 0.
  key.role = product ? 0 : person ? 2 : 1;
  const std::u32string cps = utf8_decode(stem);
  KeyPart current;  // starts with a text run, possibly empty
  for (char32_t cp : cps) {
    const bool digit = is_digit(cp);
    if (digit != current.digits) {
      key.parts.push_back(current);
      current = KeyPart{digit, {}};
    }
    current.text += cp;
  }
  key.parts.push_back(current);
  if (current.digits) key.parts.push_back(KeyPart{});  // a split always ends with a text run
  for (KeyPart& part : key.parts) {
    if (part.digits) part.text = digit_value_text(part.text);
  }
  key.suffix = utf8_decode(to_lower(suffix_of(path)));
  return key;
}

/// A match of "(?:产品|商品|product)[-_ ]*1$" anywhere in the stem, letters in any case.
bool is_product_one(const std::string& stem) {
  std::string text = to_lower(stem);
  if (!ends_with(text, "1")) return false;
  text.pop_back();
  while (!text.empty() && (text.back() == '-' || text.back() == '_' || text.back() == ' '))
    text.pop_back();
  return ends_with(text, "产品") || ends_with(text, "商品") || ends_with(text, "product");
}

// Needs a non-empty list, since the fallback reads its front. The product rule is tried on all
// images before the numbered rule, so a "product 1" late in the order still beats an earlier
// "shoe-1".
fs::path choose_main(const std::vector<fs::path>& sorted) {
  for (const fs::path& image : sorted) {
    if (is_product_one(stem_of(image))) return image;
  }
  for (const fs::path& image : sorted) {
    const auto parts = _video_filename_parts(image);
    if (parts && parts->number == 1) return image;
  }
  return sorted.front();
}

std::string prefix_of(const fs::path& folder, const fs::path& input_dir, const fs::path& main) {
  // Appending an empty part gives both paths a trailing separator, so "in" and "in/" compare
  // equal. The comparison is by text alone and does not resolve links.
  if ((folder / "").lexically_normal() != (input_dir / "").lexically_normal()) {
    return path_text(folder.filename());
  }
  const std::string stem = stem_of(main);
  // Cuts at the last hyphen whatever follows it: "a-b-3" gives "a-b" and "look-front" gives
  // "look". A stem such as "-1" leaves nothing and takes the fixed word below.
  const std::size_t hyphen = stem.rfind('-');
  const std::string prefix = hyphen == std::string::npos ? stem : stem.substr(0, hyphen);
  return prefix.empty() ? "视频" : prefix;
}

}  // namespace

std::optional<VideoFilenameParts> _video_filename_parts(const fs::path& path) {
  const std::u32string stem = utf8_decode(stem_of(path));
  std::size_t end = stem.size();
  std::size_t start = end;
  while (start > 0 && is_digit(stem[start - 1])) --start;
  // Rejects a stem without final digits ("abc-"), one with no room for a name before the hyphen
  // ("-5"), and one whose digits follow something else. The length test must come before the
  // character test, which reads the position before the digits.
  if (start == end || start < 2 || stem[start - 1] != U'-') return std::nullopt;
  VideoFilenameParts parts;
  parts.name = utf8_encode(stem.substr(0, start - 1));
  constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();
  for (std::size_t i = start; i < end; ++i) {
    const auto d = static_cast<unsigned long long>(digit_value(stem[i]));
    // Tests before multiplying, so the value never wraps. Once it has reached the maximum it stays
    // there for the remaining digits.
    parts.number = parts.number > (kMax - d) / 10 ? kMax : parts.number * 10 + d;
  }
  return parts;
}

bool is_video_reference_image(const fs::path& path) {
  const std::string suffix = to_lower(suffix_of(path));
  return suffix == ".png" || suffix == ".jpg" || suffix == ".jpeg" || suffix == ".webp";
}

void sort_video_images(std::vector<fs::path>& images) {
  std::vector<std::pair<NaturalKey, fs::path>> keyed;
  // Builds each key once here, so the sort does not have to decode the names again at every
  // comparison.
  for (const fs::path& image : images) keyed.emplace_back(natural_key(image), image);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
  for (std::size_t i = 0; i < images.size(); ++i) images[i] = keyed[i].second;
}

std::vector<VideoProductGroup> _iter_video_product_groups(const fs::path& input_dir) {
  // Ordered by the folders' lower-cased texts; the exact text keeps folders apart that
  // differ only in letter case.
  std::map<std::pair<std::u32string, std::string>, std::pair<fs::path, std::vector<fs::path>>>
      buckets;
  std::error_code ec;
  const auto options = fs::directory_options::skip_permission_denied;
  // An input folder that cannot be opened sets ec at once and gives no groups. A later error in
  // stepping ends the walk, and the images already collected are still grouped.
  for (fs::recursive_directory_iterator it(input_dir, options, ec), end; !ec && it != end;
       it.increment(ec)) {
    // Kept apart from ec, so a failed type query skips this one entry without ending the walk.
    std::error_code type_error;
    if (!it->is_regular_file(type_error) || !is_video_reference_image(it->path())) continue;
    const fs::path folder = it->path().parent_path();
    // The bucket is created only when an image is about to be added, so no bucket is ever empty
    // and choose_main can rely on that.
    auto& bucket = buckets[{utf8_decode(to_lower(path_text(folder))), path_text(folder)}];
    bucket.first = folder;
    bucket.second.push_back(it->path());
  }
  std::vector<VideoProductGroup> groups;
  for (auto& [key, bucket] : buckets) {
    auto& [folder, images] = bucket;
    sort_video_images(images);
    VideoProductGroup group;
    group.main = choose_main(images);
    group.ordered.push_back(group.main);
    for (const fs::path& image : images) {
      if (image != group.main) group.ordered.push_back(image);
    }
    group.prefix = prefix_of(folder, input_dir, group.main);
    groups.push_back(std::move(group));
  }
  return groups;
}

// Applies the same walk and the same tests as _iter_video_product_groups, and the two must stay in
// step for its answer to predict whether that function finds a group. A folder that cannot be
// opened gives false.
bool folder_has_video_reference_image(const fs::path& input_dir) {
  std::error_code ec;
  const auto options = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it(input_dir, options, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code type_error;
    if (it->is_regular_file(type_error) && is_video_reference_image(it->path())) return true;
  }
  return false;
}

}  // namespace velmar
