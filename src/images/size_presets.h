#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace velmar {

// Aspect-ratio presets and resolution levels of generated images, and the size texts
// ("2048x1152": decimal width, lower-case "x", decimal height) that settings, prompts
// and services carry.

/// The resolution levels offered to the user, in order.
inline constexpr std::array<std::string_view, 3> IMAGE_SIZE_LEVELS = {"1K", "2K", "4K"};

/// One value per resolution level.
struct LevelValue {
  std::string_view level;
  std::int64_t value;
};

/// Largest pixel count (width × height) of an image of each level.
inline constexpr std::array<LevelValue, 3> IMAGE_PIXEL_BUDGETS = {{
    {"1K", 1048576},
    {"2K", 4194304},
    {"4K", 8294400},
}};

/// Largest longer side of an image of each level, in pixels.
inline constexpr std::array<LevelValue, 3> IMAGE_MAX_EDGES = {{
    {"1K", 1024},
    {"2K", 2048},
    {"4K", 3840},
}};

/// The budget of `level` ("1K", "2K", "4K"), or nullopt for another text.
std::optional<std::int64_t> image_pixel_budget(std::string_view level);
/// The longest edge of `level`, or nullopt for another text.
std::optional<std::int64_t> image_max_edge(std::string_view level);

/// One aspect-ratio choice: its label as the user sees it and its two ratio terms.
struct RatioPreset {
  std::string_view label;
  int width_ratio;
  int height_ratio;
};

/// The fifteen aspect-ratio choices, in the order offered.
inline constexpr std::array<RatioPreset, 15> IMAGE_RATIO_PRESETS = {{
    {"1:1 · 方", 1, 1},
    {"5:4 · 横", 5, 4},
    {"4:3 · 横", 4, 3},
    {"3:2 · 横", 3, 2},
    {"16:9 · 横", 16, 9},
    {"2:1 · 横", 2, 1},
    {"21:9 · 超宽", 21, 9},
    {"3:1 · 超宽", 3, 1},
    {"4:5 · 竖", 4, 5},
    {"3:4 · 竖", 3, 4},
    {"2:3 · 竖", 2, 3},
    {"9:16 · 竖", 9, 16},
    {"1:2 · 竖", 1, 2},
    {"9:21 · 竖超宽", 9, 21},
    {"1:3 · 竖", 1, 3},
}};

/// The size texts of one ratio label, one per level in the order of IMAGE_SIZE_LEVELS.
struct SizePresetRow {
  std::string label;
  std::array<std::string, 3> sizes;
};

/// IMAGE_SIZE_PRESETS: every ratio label (in the order of IMAGE_RATIO_PRESETS) with the
/// size text of each level, built once by `pixel_size_for_budget` on first use (thread
/// safe) and constant afterwards.
const std::vector<SizePresetRow>& image_size_presets();

/// The preset size text of `label` at `level`, or null when either is unknown.
const std::string* image_size_preset(std::string_view label, std::string_view level);

/// A ratio label and a level that together name one preset size.
struct SizeSelection {
  std::string ratio;
  std::string level;
  bool operator==(const SizeSelection&) const = default;
};

/// The size text that fits the ratio `width_ratio`:`height_ratio` into the pixel
/// `budget` and the longest edge `max_edge`: both sides floored to multiples of 16 (at
/// least 16), the ratio capped at 3 to 1, then shrunk by 16 until both limits hold.
std::string pixel_size_for_budget(std::int64_t width_ratio, std::int64_t height_ratio,
                                  std::int64_t budget, std::int64_t max_edge);

/// The largest multiple of 16 not above `value`.
std::int64_t floor_to_multiple_of_16(double value);

/// The size text of `width` × `height` after taking 16 off the longer side (the width
/// when both are equal) until the pixel count is within `budget` and neither side is
/// longer than `max_edge`.
std::string shrunk_size_text(std::int64_t width, std::int64_t height, std::int64_t budget,
                             std::int64_t max_edge);

/// A size text cleaned for use: trimmed, every "X" and "×" replaced by "x"; nothing
/// else changes (inner blanks stay, "Auto" stays "Auto").
std::string normalize_size_text(std::string_view size_text);
/// The same for a settings value: its text form (`text_form`) cleaned as above.
std::string normalize_size_text_value(const Json& size_text);

/// The pixel count width × height of a size text ("2048 X 1152", "1024×1536"; blanks
/// allowed around the numbers), or nullopt when the text is no such size, a number has
/// too many digits, or the product does not fit 64 bits.
std::optional<std::uint64_t> parse_size_pixels(std::string_view size_text);

/// The preset size of `ratio_name` at `level`; an unknown label counts as "1:1 · 方"
/// and an unknown level as "1K", each on its own.
std::string selected_image_pixel_size(std::string_view ratio_name = "1:1 · 方",
                                      std::string_view level = "1K");

/// The label and level whose preset size equals `pixel_size` (trimmed, lower-cased,
/// "×" read as "x"; inner blanks are not removed), or ("1:1 · 方", "1K") when none does.
SizeSelection infer_image_size_selection(std::string_view pixel_size);
/// The same for a settings value; a falsy value (null, "", 0, ...) gives the default.
SizeSelection infer_image_size_selection_value(const Json& pixel_size);

// ---- shared matching of size and ratio texts ----

/// Two numbers read from a size or ratio text.
struct NumberPair {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

/// Whether `text` is, as a whole: optional white space, a run of decimal digits (any
/// Unicode decimal digits), optional white space, one of the `separators` code points,
/// optional white space, digits, optional white space. Returns the two numbers, or
/// nullopt when the text does not match or a number exceeds 64 bits (such a text is
/// treated as unrecognised).
std::optional<NumberPair> match_number_pair(std::string_view text, std::u32string_view separators);

/// `match_number_pair` with the separators "x" and "X" (a pixel size WxH).
std::optional<NumberPair> match_pixel_size(std::string_view text);
/// `match_number_pair` with the separators ":" and "/" (a ratio a:b or a/b).
std::optional<NumberPair> match_ratio(std::string_view text);

}  // namespace velmar
