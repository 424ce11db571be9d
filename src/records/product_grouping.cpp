/*
 * Sorts images into product groups by what their file names have in common. Each stem is shortened
 * step by step into a list of keys, the keys are counted over all images, and each image joins the
 * others under its longest shared key. Groups larger than the reference limit are cut into slices,
 * and images left alone become groups of one under their own stem. Names are matched as code
 * points, so length limits count characters and not UTF-8 bytes.
 */
#include "records/product_grouping.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/text.h"
#include "records/file_names.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

bool is_separator(char32_t c) { return is_space(c) || c == U'_' || c == U'-'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

std::u32string strip_space(std::u32string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return std::u32string(text.substr(begin, end - begin));
}

// Removes every trailing "-", "_" and blank (U+0020).
std::u32string without_trailing_marks(std::u32string text) {
  while (!text.empty() && (text.back() == U'-' || text.back() == U'_' || text.back() == U' ')) {
    text.pop_back();
  }
  return text;
}

// `text` without its trailing run of separators.
std::u32string without_trailing_separators(std::u32string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_separator(text[end - 1])) --end;
  return std::u32string(text.substr(0, end));
}

bool has_line_feed(std::u32string_view text) {
  return text.find(U'\n') != std::u32string_view::npos;
}

// Parenthesis rule: "<base><separators>(<1 to 12 characters, no parenthesis>)" with a mark
// that holds a digit, is at most 2 characters long or begins with "copy" or "v".
std::optional<std::u32string> parenthesis_base(std::u32string_view text) {
  if (text.empty() || text.back() != U')') return std::nullopt;
  const std::u32string_view inner = text.substr(0, text.size() - 1);
  // The last "(" is taken, so "shoe(1)(2)" loses only "(2)" and the next pass removes "(1)".
  const std::size_t open = inner.rfind(U'(');
  if (open == std::u32string_view::npos) return std::nullopt;
  const std::u32string_view mark_raw = inner.substr(open + 1);
  // This limit counts blanks inside the parentheses, while the two-character limit below is
  // applied after stripping: " 2 " counts as 3 here and as 1 there.
  if (mark_raw.empty() || mark_raw.size() > 12) return std::nullopt;
  if (mark_raw.find(U')') != std::u32string_view::npos) return std::nullopt;
  const std::u32string prefix = without_trailing_separators(inner.substr(0, open));
  // Checked after the trailing separators are cut, so a line feed right before the parenthesis
  // does no harm and only one inside the base refuses the match.
  if (has_line_feed(prefix)) return std::nullopt;
  const std::u32string base = without_trailing_marks(prefix);
  const std::u32string mark = strip_space(mark_raw);
  // "(1)" alone has no base and "cup ( )" has no mark; neither is shortened.
  if (base.empty() || mark.empty()) return std::nullopt;
  const bool has_digit =
      std::any_of(mark.begin(), mark.end(), [](char32_t c) { return is_digit(c); });
  const std::string lowered = to_lower(utf8_encode(mark));
  // Lengths are in characters: "正面" has 2 and passes, "侧面图" has 3 and does not. "Variant B" passes
  // through its lower-cased "v", while "red" meets no condition.
  if (has_digit || mark.size() <= 2 || starts_with(lowered, "copy") || starts_with(lowered, "v")) {
    return base;
  }
  return std::nullopt;
}

// Whether the tail is 0-5 ASCII letters and 1-6 digits, or 1-2 ASCII letters.
bool is_suffix_tail(std::u32string_view tail) {
  std::size_t letters = 0;
  while (letters < tail.size() && is_ascii_letter(tail[letters])) ++letters;
  const std::size_t digits = tail.size() - letters;
  // After the leading letters only digits may follow, so "B2" fits and "2B" does not.
  for (std::size_t i = letters; i < tail.size(); ++i) {
    if (!is_digit(tail[i])) return false;
  }
  // Without digits only one or two letters count as a variant, so "shoe_ab" is shortened and
  // "shoe_final" is kept. An empty tail fails here too.
  if (digits == 0) return letters >= 1 && letters <= 2;
  return letters <= 5 && digits <= 6;
}

// Suffix rule: "<base><separators><tail>", the tail being the text after the last
// separator.
std::optional<std::u32string> suffix_base(std::u32string_view text) {
  // Walks back to the last separator: for "shoe_01" tail_begin stops at 5, leaving the tail "01".
  // "001" ends at 0 and "abc_" stays at the text's size; both are refused.
  std::size_t tail_begin = text.size();
  while (tail_begin > 0 && !is_separator(text[tail_begin - 1])) --tail_begin;
  if (tail_begin == 0 || tail_begin == text.size())
    return std::nullopt;  // no separator, or no tail
  const std::u32string_view tail = text.substr(tail_begin);
  if (!is_suffix_tail(tail)) return std::nullopt;
  const std::u32string prefix = without_trailing_separators(text.substr(0, tail_begin));
  if (has_line_feed(prefix)) return std::nullopt;
  std::u32string base = without_trailing_marks(prefix);
  if (base.empty() || strip_space(tail).empty()) return std::nullopt;
  return base;
}

std::string lower_file_name(const fs::path& path) { return to_lower(path_text(path.filename())); }

std::string path_stem(const fs::path& path) { return file_name_stem(path_text(path.filename())); }

void sort_by_lower_file_name(std::vector<fs::path>& images) {
  std::vector<std::pair<std::string, fs::path>> keyed;
  keyed.reserve(images.size());
  // std::move is only a cast here; the path is moved inside emplace_back, after the name has been
  // read from it.
  for (auto& image : images) keyed.emplace_back(lower_file_name(image), std::move(image));
  // Names that differ only in letter case compare equal and keep their incoming order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  images.clear();
  for (auto& entry : keyed) images.push_back(std::move(entry.second));
}

ProductGroup single_group(const fs::path& image) {
  const std::string stem = safe_name(path_stem(image));
  return ProductGroup{stem, {image}, stem};
}

}  // namespace

std::vector<std::string> build_group_key_candidates(std::string_view stem) {
  std::u32string working = strip_space(utf8_decode(stem));
  if (working.empty()) return {};
  // Full-width parentheses become ASCII ones first, so the rules need to know one form only; the
  // keys carry the ASCII form as well.
  for (char32_t& c : working) {
    if (c == U'（') c = U'(';
    if (c == U'）') c = U')';
  }
  std::vector<std::string> keys;
  auto add_key = [&](std::u32string_view text) {
    const std::u32string key = without_trailing_marks(strip_space(text));
    // A stem made only of marks, such as "__", ends up empty here and yields no key.
    if (key.empty()) return;
    std::string encoded = utf8_encode(key);
    if (std::find(keys.begin(), keys.end(), encoded) == keys.end())
      keys.push_back(std::move(encoded));
  };
  add_key(working);
  // The two rules never fit the same text, since one needs a final ")" and the other a tail of
  // letters and digits. Four passes at most: "a_1_2_3_4_5" stops at "a_1".
  for (int pass = 0; pass < 4; ++pass) {
    std::optional<std::u32string> base = parenthesis_base(working);
    if (!base) base = suffix_base(working);
    if (!base) break;
    add_key(*base);
    working = std::move(*base);
  }
  return keys;
}

std::vector<ProductGroup> build_groups_from_images(const std::vector<fs::path>& images_in,
                                                   long long max_refs) {
  std::vector<fs::path> images = images_in;
  sort_by_lower_file_name(images);
  if (images.empty()) return {};
  // Values below 1 are caught before the cast, which would turn a negative number into a huge
  // limit.
  const std::size_t limit = max_refs < 1 ? 1 : static_cast<std::size_t>(max_refs);

  std::vector<ProductGroup> result;
  // With one image per group the keys play no part, and the order stays that of the whole file
  // names.
  if (limit == 1) {
    for (const auto& image : images) result.push_back(single_group(image));
    return result;
  }

  // Shortened keys of every image, and in how many images each occurs.
  std::vector<std::vector<std::string>> shortened(images.size());
  std::map<std::string, std::size_t> counts;
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::vector<std::string> keys = build_group_key_candidates(path_stem(images[i]));
    if (!keys.empty()) keys.erase(keys.begin());  // the whole-name key never joins images
    // A key list holds no duplicates, so each count is a number of images.
    for (const auto& key : keys) ++counts[key];
    shortened[i] = std::move(keys);
  }

  // Each image's group key: its longest shortened key that another image shares.
  struct Bucket {
    std::string key;
    std::string lower_key;
    std::vector<fs::path> images;
  };
  std::vector<Bucket> buckets;
  std::map<std::string, std::size_t> bucket_of_key;
  std::vector<fs::path> singles;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Keys run from longest to shortest, so the first shared one is the longest. Keys are compared
    // with their letter case, so "Shoe" and "shoe" do not meet.
    const auto chosen = std::find_if(shortened[i].begin(), shortened[i].end(),
                                     [&](const std::string& key) { return counts[key] >= 2; });
    if (chosen == shortened[i].end()) {
      singles.push_back(images[i]);
      continue;
    }
    // Buckets are found by index because the vector may move its elements as it grows. The sort
    // below makes these indexes stale, so all images must be placed before it.
    auto [it, inserted] = bucket_of_key.emplace(*chosen, buckets.size());
    if (inserted) buckets.push_back(Bucket{*chosen, to_lower(*chosen), {}});
    buckets[it->second].images.push_back(images[i]);
  }
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const Bucket& a, const Bucket& b) { return a.lower_key < b.lower_key; });

  for (Bucket& bucket : buckets) {
    sort_by_lower_file_name(bucket.images);
    // A shared key can still end up with one image: "bag_x_1" and "bag_x_2" choose "bag_x", which
    // leaves "bag_a1" alone under "bag".
    if (bucket.images.size() < 2) {
      singles.insert(singles.end(), bucket.images.begin(), bucket.images.end());
      continue;
    }
    int counter = 0;
    for (std::size_t start = 0; start < bucket.images.size(); start += limit) {
      const std::size_t stop = std::min(start + limit, bucket.images.size());
      // The limit is at least 2 here, so only the last slice can hold one image. Seven images with
      // a limit of 3 give slices of 3, 3 and 1, and the last becomes a single.
      if (stop - start < 2) {
        singles.push_back(bucket.images[start]);
        continue;
      }
      // Only slices kept as groups are counted, so the names run "mug", "mug_2", "mug_3" without
      // gaps.
      ++counter;
      const std::string base = counter == 1 ? safe_name(bucket.key)
                                            : safe_name(bucket.key + "_" + std::to_string(counter));
      result.push_back(ProductGroup{
          base, std::vector<fs::path>(bucket.images.begin() + start, bucket.images.begin() + stop),
          base});
    }
  }

  sort_by_lower_file_name(singles);
  for (const auto& image : singles) result.push_back(single_group(image));

  std::vector<std::pair<std::string, ProductGroup>> keyed;
  keyed.reserve(result.size());
  for (auto& group : result) keyed.emplace_back(to_lower(group.base_stem), std::move(group));
  // Base stems may repeat. Equal ones keep their order, so the group "shoe" of several images
  // comes before the single "shoe.jpg".
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  result.clear();
  for (auto& entry : keyed) result.push_back(std::move(entry.second));
  return result;
}

}  // namespace velmar
