// The size texts that settings, prompts and services carry, through every rule that reads
// one: the cleaning, the pixel count, the preset inference, the Gemini ratio and level,
// and the size field of each kind of image request. The input is "<size text>\n<model>".
// Whatever the text, each rule gives a size within the limits its comment promises.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/values.h"
#include "fuzz_support.h"
#include "image_client/gemini.h"
#include "images/request_size.h"
#include "images/size_presets.h"

namespace velmar::fuzz {
namespace {

/// Whether `size` is "WxH" in plain decimal digits, neither side zero.
bool is_size_text(const std::string& size) {
  const std::size_t x = size.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == size.size()) return false;
  const auto digits = [](std::string_view part) {
    return part.front() != '0' &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view text(size);
  return digits(text.substr(0, x)) && digits(text.substr(x + 1));
}

/// The sides of a request size within 64 bits, which the limited rules must give.
NumberPair request_sides(const std::string& size, std::string_view rule) {
  const std::optional<NumberPair> sides = match_pixel_size(size);
  if (!is_size_text(size) || !sides) broken_promise(std::string(rule) + " gave: " + size);
  return *sides;
}

/// A size within `max_pixels` and `max_edge`, both sides multiples of 16 and at least 16.
void expect_within(const NumberPair& sides, std::uint64_t max_pixels, std::uint64_t max_edge,
                   std::string_view rule) {
  expect(sides.first >= 16 && sides.second >= 16, std::string(rule) + ": a side below 16");
  expect(sides.first % 16 == 0 && sides.second % 16 == 0,
         std::string(rule) + ": a side that is no multiple of 16");
  expect(std::max(sides.first, sides.second) <= max_edge,
         std::string(rule) + ": a side above the longest edge");
  expect(sides.first * sides.second <= max_pixels, std::string(rule) + ": too many pixels");
}

std::uint64_t level_value(std::string_view model, bool budget) {
  std::string name(model);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view level = "1K";
  if (name.ends_with("-4k")) level = "4K";
  if (name.ends_with("-2k")) level = "2K";
  return static_cast<std::uint64_t>(budget ? *image_pixel_budget(level) : *image_max_edge(level));
}

void check_presets(std::string_view size_text) {
  const SizeSelection selection = infer_image_size_selection(size_text);
  expect(image_size_preset(selection.ratio, selection.level) != nullptr,
         "an inferred selection that names no preset");
  expect(infer_image_size_selection_value(Json(std::string(size_text))) == selection,
         "a size value infers differently from its text");
  const auto [ratio, level] = gemini_aspect_ratio_and_size(size_text);
  expect(!ratio.empty() && image_pixel_budget(level).has_value(),
         "a Gemini ratio or level outside the presets");
  (void)selected_image_pixel_size(size_text, size_text);
  (void)parse_size_pixels(size_text);
  (void)match_ratio(size_text);
}

}  // namespace
}  // namespace velmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmar;
  using namespace velmar::fuzz;
  const std::string_view input = input_text(data, size);
  const std::size_t line_end = input.find('\n');
  const std::string_view size_text = input.substr(0, line_end);
  const std::string_view model =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  const std::string cleaned = normalize_size_text(size_text);
  expect(normalize_size_text(cleaned) == cleaned, "cleaning a cleaned size text changes it");
  expect(normalize_size_text_value(Json(std::string(size_text))) == cleaned,
         "a size value cleans differently from its text");
  check_presets(size_text);

  // The general rule keeps a ratio's long side exactly, beyond 64 bits if need be.
  expect(is_size_text(normalize_openai_image_size(size_text)), "the general rule gave no size");
  expect_within(request_sides(normalize_gpt_image_fixed_size(size_text, model), "gpt-image"),
                level_value(model, true), level_value(model, false), "gpt-image");
  expect_within(request_sides(normalize_openai_official_size(size_text), "the official size"),
                8294400, 3840, "the official size");
  (void)try_to_int(Json(std::string(size_text)));
  (void)try_to_float(Json(std::string(size_text)));
  return 0;
}
