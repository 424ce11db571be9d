/*
 * Turns an aspect ratio and a resolution level into a pixel size text, and such texts back into
 * numbers or a preset choice. pixel_size_for_budget computes each cell of a table that is built on
 * first use; the forward lookup and the reverse inference both read that table. Size and ratio
 * texts are parsed by one scanner, match_number_pair, which the narrower matchers call with their
 * own separators.
 */
#include "images/size_presets.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/values.h"

namespace velmar {
namespace {

// Both defaults must stay present in the preset tables, because selected_image_pixel_size
// dereferences the lookup made with them.
constexpr std::string_view kDefaultRatio = "1:1 · 方";
constexpr std::string_view kDefaultLevel = "1K";

std::optional<std::int64_t> level_lookup(const std::array<LevelValue, 3>& table,
                                         std::string_view level) {
  for (const LevelValue& row : table) {
    if (row.level == level) return row.value;
  }
  return std::nullopt;
}

// The index found here also selects the column in SizePresetRow::sizes, which follows the same
// level order. Matching is exact, so "1k" is not found.
std::optional<std::size_t> level_index(std::string_view level) {
  for (std::size_t i = 0; i < IMAGE_SIZE_LEVELS.size(); ++i) {
    if (IMAGE_SIZE_LEVELS[i] == level) return i;
  }
  return std::nullopt;
}

std::vector<SizePresetRow> build_size_presets() {
  std::vector<SizePresetRow> rows;
  rows.reserve(IMAGE_RATIO_PRESETS.size());
  for (const RatioPreset& preset : IMAGE_RATIO_PRESETS) {
    SizePresetRow row{std::string(preset.label), {}};
    for (std::size_t i = 0; i < IMAGE_SIZE_LEVELS.size(); ++i) {
      // Budget and edge are taken by position, not by level name, so the three level tables must
      // keep the same order.
      row.sizes[i] = pixel_size_for_budget(preset.width_ratio, preset.height_ratio,
                                           IMAGE_PIXEL_BUDGETS[i].value, IMAGE_MAX_EDGES[i].value);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Folds case and the multiplication sign so that typed sizes compare equal to the stored texts;
// blanks around the "x" remain and prevent a match.
std::string lower_size_key(std::string_view text) {
  return strip(replace_all(to_lower(text), "×", "x"));
}

}  // namespace

std::optional<std::int64_t> image_pixel_budget(std::string_view level) {
  return level_lookup(IMAGE_PIXEL_BUDGETS, level);
}

std::optional<std::int64_t> image_max_edge(std::string_view level) {
  return level_lookup(IMAGE_MAX_EDGES, level);
}

// The smaller of two scales wins: one fills the pixel budget, the other brings the longer side to
// max_edge. For 16:9 at 2K they are about 170.7 and 128, so 128 gives 2048x1152. Both ratio terms
// must be positive, as they are used as divisors.
std::string pixel_size_for_budget(std::int64_t width_ratio, std::int64_t height_ratio,
                                  std::int64_t budget, std::int64_t max_edge) {
  const double area_scale =
      std::pow(static_cast<double>(budget) / static_cast<double>(width_ratio * height_ratio), 0.5);
  const double edge_scale =
      static_cast<double>(max_edge) / static_cast<double>(std::max(width_ratio, height_ratio));
  const double scale = std::min(area_scale, edge_scale);
  std::int64_t w =
      std::max<std::int64_t>(16, floor_to_multiple_of_16(static_cast<double>(width_ratio) * scale));
  std::int64_t h = std::max<std::int64_t>(
      16, floor_to_multiple_of_16(static_cast<double>(height_ratio) * scale));
  // Flooring the short side can push the ratio past 3 to 1. For 3:1 at 1K the sides floor to 1024
  // and 336, so the width is cut to 3 * 336 = 1008.
  if (w > 3 * h) {
    w = 16 * ((3 * h) / 16);
  } else if (h > 3 * w) {
    h = 16 * ((3 * w) / 16);
  }
  return shrunk_size_text(w, h, budget, max_edge);
}

std::int64_t floor_to_multiple_of_16(double value) {
  return 16 * static_cast<std::int64_t>(std::floor(value / 16.0));
}

std::string shrunk_size_text(std::int64_t width, std::int64_t height, std::int64_t budget,
                             std::int64_t max_edge) {
  // Steps of 16 keep sides that are multiples of 16 on that grid. With a budget of 1048576 and an
  // edge limit of 1024, 1040x1024 takes one step to 1024x1024, which meets both limits exactly.
  while (width * height > budget || std::max(width, height) > max_edge) {
    if (width >= height) {
      width -= 16;
    } else {
      height -= 16;
    }
  }
  return std::to_string(width) + "x" + std::to_string(height);
}

const std::vector<SizePresetRow>& image_size_presets() {
  static const std::vector<SizePresetRow> presets = build_size_presets();
  return presets;
}

// The pointer refers into the static table, so it stays valid after the call and must not be
// freed.
const std::string* image_size_preset(std::string_view label, std::string_view level) {
  const std::optional<std::size_t> index = level_index(level);
  if (!index) return nullptr;
  for (const SizePresetRow& row : image_size_presets()) {
    if (row.label == label) return &row.sizes[*index];
  }
  return nullptr;
}

std::string normalize_size_text(std::string_view size_text) {
  return replace_all(replace_all(strip(size_text), "X", "x"), "×", "x");
}

std::string normalize_size_text_value(const Json& size_text) {
  return normalize_size_text(text_form(size_text));
}

// The key step comes first because match_pixel_size does not accept "×"; "1024×1536" becomes
// "1024x1536" and yields 1572864.
std::optional<std::uint64_t> parse_size_pixels(std::string_view size_text) {
  const std::optional<NumberPair> size = match_pixel_size(lower_size_key(size_text));
  if (!size) return std::nullopt;
  std::uint64_t pixels = 0;
  if (__builtin_mul_overflow(size->first, size->second, &pixels)) return std::nullopt;
  return pixels;
}

std::string selected_image_pixel_size(std::string_view ratio_name, std::string_view level) {
  std::string_view label = ratio_name;
  bool known_label = false;
  for (const RatioPreset& preset : IMAGE_RATIO_PRESETS) {
    if (preset.label == label) known_label = true;
  }
  if (!known_label) label = kDefaultRatio;
  if (!level_index(level)) level = kDefaultLevel;
  // After the fallbacks both names are known, and the table has a row for every preset label, so
  // the pointer is not null here.
  return *image_size_preset(label, level);
}

// Searches the table in reverse, row by row, and returns the first equal size: "2048×1152" gives
// the 16:9 label with "2K".
SizeSelection infer_image_size_selection(std::string_view pixel_size) {
  const std::string key = lower_size_key(pixel_size);
  for (const SizePresetRow& row : image_size_presets()) {
    for (std::size_t i = 0; i < IMAGE_SIZE_LEVELS.size(); ++i) {
      if (to_lower(row.sizes[i]) == key) return {row.label, std::string(IMAGE_SIZE_LEVELS[i])};
    }
  }
  return {std::string(kDefaultRatio), std::string(kDefaultLevel)};
}

SizeSelection infer_image_size_selection_value(const Json& pixel_size) {
  return infer_image_size_selection(is_truthy(pixel_size) ? text_form(pixel_size) : std::string());
}

// Scans decoded code points rather than bytes, so that a non-ASCII digit or separator counts as
// one step. The lambdas share the position `at` and only move it forward; "16 : 9" gives 16 and 9.
std::optional<NumberPair> match_number_pair(std::string_view text, std::u32string_view separators) {
  const std::u32string points = utf8_decode(text);
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < points.size() && is_space(points[at])) ++at;
  };
  const auto read_number = [&]() -> std::optional<std::uint64_t> {
    const std::size_t start = at;
    while (at < points.size() && is_digit(points[at])) ++at;
    if (at == start) return std::nullopt;
    return parse_digit_run_u64(utf8_encode(std::u32string_view(points).substr(start, at - start)));
  };
  skip_space();
  const std::optional<std::uint64_t> first = read_number();
  if (!first) return std::nullopt;
  skip_space();
  // The end check must come before the read of points[at]; a lone "2048" stops here.
  if (at >= points.size() || separators.find(points[at]) == std::u32string_view::npos) {
    return std::nullopt;
  }
  ++at;
  skip_space();
  const std::optional<std::uint64_t> second = read_number();
  if (!second) return std::nullopt;
  skip_space();
  // Anything left over rejects the whole text, so "1024x1024px" does not match.
  if (at != points.size()) return std::nullopt;
  return NumberPair{*first, *second};
}

std::optional<NumberPair> match_pixel_size(std::string_view text) {
  return match_number_pair(text, U"xX");
}

// Zero terms are not filtered out, so a caller that divides by either number has to check it
// first.
std::optional<NumberPair> match_ratio(std::string_view text) {
  return match_number_pair(text, U":/");
}

}  // namespace velmar
