/*
 * Lists the supported images directly inside a folder and puts them in natural order. Each file
 * name is cut into alternating text and digit runs; texts are case-folded, digit runs become
 * numbers of any length, and two names compare part by part. The listing first gathers the paths,
 * throws if the iteration failed, then sorts on keys built once per image. A single comparison
 * through natural_less builds both keys anew.
 */
#include "titles/image_list.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "records/file_names.h"
#include "titles/tables.h"

namespace velmar::titles {

namespace fs = std::filesystem;

namespace {

/// Unicode case folding of a text run.
std::u32string casefold(const std::u32string& run) {
  const std::string utf8 = utf8_encode(run);
  std::unique_ptr<gchar, decltype(&g_free)> folded(
      g_utf8_casefold(utf8.data(), static_cast<gssize>(utf8.size())), &g_free);
  // The folded buffer is decoded before `folded` frees it; a null result falls back to the
  // unfolded text.
  return utf8_decode(folded ? std::string_view(folded.get()) : std::string_view(utf8));
}

NaturalNumber number_of(const std::u32string& digits) {
  std::string value;
  for (const char32_t c : digits) {
    const int digit = digit_value(c);
    // Zeros are skipped only while `value` is empty, so "0100" gives "100" and "000" gives "", the
    // form in which zero is held.
    if (value.empty() && digit == 0) continue;
    value.push_back(static_cast<char>('0' + digit));
  }
  return NaturalNumber{value};
}

}  // namespace

std::strong_ordering NaturalNumber::operator<=>(const NaturalNumber& other) const {
  // With no leading zeros the longer string is the larger number: "10" beats "9" by length, and no
  // integer can overflow.
  if (digits.size() != other.digits.size()) return digits.size() <=> other.digits.size();
  return digits.compare(other.digits) <=> 0;
}

std::vector<NaturalPart> _natural_sort_key(const fs::path& path) {
  const std::u32string name = utf8_decode(path_text(path.filename()));
  std::vector<NaturalPart> key;
  std::u32string run;
  bool in_digits = false;
  for (const char32_t c : name) {
    const bool digit = is_digit(c);
    if (digit != in_digits) {
      if (in_digits) {
        key.emplace_back(number_of(run));
      } else {
        key.emplace_back(casefold(run));
      }
      run.clear();
      in_digits = digit;
    }
    run.push_back(c);
  }
  if (in_digits) {
    key.emplace_back(number_of(run));
    run.clear();
  }
  // Added even when empty, so texts sit at even positions and numbers at odd ones, and a
  // comparison never sets a text against a number: "b2" gives "b", 2, "".
  key.emplace_back(casefold(run));
  return key;
}

bool natural_less(const fs::path& a, const fs::path& b) {
  return _natural_sort_key(a) < _natural_sort_key(b);
}

std::vector<fs::path> list_title_images(const fs::path& folder) {
  std::vector<fs::path> images;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // Kept apart from `error`, so an entry whose kind cannot be read is skipped without failing
    // the whole listing.
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error) || kind_error) continue;
    if (is_supported_image(it->path())) images.push_back(it->path());
  }
  if (error) {
    throw Error("无法读取图片文件夹：" + display_path_text(folder) + "（" + error.message() + "）");
  }
  std::vector<std::pair<std::vector<NaturalPart>, fs::path>> keyed;
  keyed.reserve(images.size());
  // std::move is only a cast here; the path is moved out when the pair is built, after its key has
  // been made.
  for (fs::path& image : images) keyed.emplace_back(_natural_sort_key(image), std::move(image));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, image] : keyed) sorted.push_back(std::move(image));
  return sorted;
}

}  // namespace velmar::titles
