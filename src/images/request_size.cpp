/*
 * Turns the settings' size text into the size string of a request, in two stages.
 * `openai_requested_size` first reads the text as a pixel size, then as a ratio, and otherwise
 * falls back to 1024 x 1024. The general rule prints that result as it is, while the other two
 * scale it into their own limits and bring the sides to multiples of 16. A change to the parsing
 * therefore affects all three public functions.
 */
#include "images/request_size.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/values.h"
#include "images/size_presets.h"

namespace velmar {
namespace {

using Wide = unsigned __int128;

/// A requested pixel size. The sides are exact integers: a ratio's long side can exceed
/// 64 bits (1024 × a huge term), so they are kept in 128 bits.
struct RequestedSize {
  Wide width = 1024;
  Wide height = 1024;
};

// Writes the decimal digits by hand because `std::to_string` has no 128-bit overload. Digits come
// out lowest first and are reversed at the end; zero is handled apart, as the loop would give an
// empty text for it.
std::string wide_text(Wide value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::string size_text_of(Wide width, Wide height) {
  return wide_text(width) + "x" + wide_text(height);
}

/// The long side of a ratio: max(1, round(1024 × long ÷ short)), the quotient a double.
Wide ratio_long_side(std::uint64_t long_term, std::uint64_t short_term) {
  // The product is formed in 128 bits, since 1024 times a 64-bit term can need 74 bits. Halves go
  // to the even neighbour: 2049:2048 gives 1024.5 and so 1024, while 2051:2048 gives 1025.5 and so
  // 1026.
  const double quotient =
      static_cast<double>(Wide{1024} * long_term) / static_cast<double>(short_term);
  const double rounded = round_half_even(quotient);
  return std::max<Wide>(1, static_cast<Wide>(rounded));
}

RequestedSize openai_requested_size(std::string_view size_text) {
  const std::string text = normalize_size_text(size_text.empty() ? "1024x1024" : size_text);
  if (text.empty() || text == "auto") return {};
  if (const auto size = match_pixel_size(text)) {
    return {std::max<Wide>(1, size->first), std::max<Wide>(1, size->second)};
  }
  if (const auto ratio = match_ratio(text)) {
    // Raising zero terms to 1 keeps the division in `ratio_long_side` defined and makes 0:0 a
    // square.
    const std::uint64_t a = std::max<std::uint64_t>(1, ratio->first);
    const std::uint64_t b = std::max<std::uint64_t>(1, ratio->second);
    if (a == b) return {};
    if (a > b) return {ratio_long_side(a, b), 1024};
    return {1024, ratio_long_side(b, a)};
  }
  return {};
}

double to_double(Wide value) { return static_cast<double>(value); }

std::string_view model_level(std::string_view model) {
  const std::string name = to_lower(model);
  if (ends_with(name, "-4k")) return "4K";
  if (ends_with(name, "-2k")) return "2K";
  return "1K";
}

// Can return 0: 8 / 16 is 0.5, which rounds to the even 0. Callers therefore raise the result to
// at least 16.
std::int64_t round_multiple_16(double value) {
  return 16 * static_cast<std::int64_t>(round_half_even(value / 16.0));
}

}  // namespace

std::string normalize_openai_image_size(std::string_view size_text) {
  const RequestedSize size = openai_requested_size(size_text);
  return size_text_of(size.width, size.height);
}

std::string normalize_gpt_image_fixed_size(std::string_view size_text, std::string_view model) {
  const RequestedSize requested = openai_requested_size(size_text);
  const std::string_view level = model_level(model);
  // Both lookups are dereferenced at once, so each level that `model_level` returns needs an entry
  // in them.
  const std::int64_t max_pixels = *image_pixel_budget(level);
  const std::int64_t max_edge = *image_max_edge(level);
  const double rw = to_double(requested.width);
  const double rh = to_double(requested.height);
  // The 1.0 prevents enlarging. The pixel limit enters as a square root because the scale applies
  // to both sides.
  const double scale = std::min(
      {1.0, static_cast<double>(max_edge) / to_double(std::max(requested.width, requested.height)),
       std::pow(static_cast<double>(max_pixels) / to_double(requested.width * requested.height),
                0.5)});
  const std::int64_t w = std::max<std::int64_t>(16, floor_to_multiple_of_16(rw * scale));
  const std::int64_t h = std::max<std::int64_t>(16, floor_to_multiple_of_16(rh * scale));
  return shrunk_size_text(w, h, max_pixels, max_edge);
}

std::string normalize_openai_official_size(std::string_view size_text) {
  constexpr std::int64_t kMaxEdge = 3840;
  constexpr std::int64_t kMaxPixels = 8294400;
  constexpr std::int64_t kMinPixels = 655360;
  const RequestedSize requested = openai_requested_size(size_text);
  const double w = to_double(requested.width);
  const double h = to_double(requested.height);
  const double area = to_double(requested.width * requested.height);
  double scale = std::min(
      {1.0, static_cast<double>(kMaxEdge) / to_double(std::max(requested.width, requested.height)),
       std::pow(static_cast<double>(kMaxPixels) / area, 0.5)});
  // Small requests are enlarged: 512x512 needs a factor of sqrt(2.5), about 1.581, which gives
  // 809.5 and rounds to 816 a side.
  if (requested.width * requested.height < static_cast<Wide>(kMinPixels)) {
    scale = std::max(scale, std::pow(static_cast<double>(kMinPixels) / area, 0.5));
  }
  const double aspect = w / h;
  std::int64_t W = std::max<std::int64_t>(16, round_multiple_16(w * scale));
  std::int64_t H = std::max<std::int64_t>(16, round_multiple_16(h * scale));
  // Rounding up or the enlargement above can leave a size over the limits. Each round takes 16 off
  // the longer side and derives the other from the unrounded aspect ratio, so rounding errors do
  // not add up. For 1x10000 the height starts at 80960 and comes down to 3840, with the width held
  // at 16.
  while (W * H > kMaxPixels || std::max(W, H) > kMaxEdge) {
    if (W >= H) {
      W -= 16;
      H = std::max<std::int64_t>(16, round_multiple_16(static_cast<double>(W) / aspect));
    } else {
      H -= 16;
      W = std::max<std::int64_t>(16, round_multiple_16(static_cast<double>(H) * aspect));
    }
  }
  return std::to_string(W) + "x" + std::to_string(H);
}

}  // namespace velmar
