/*
 * Sorts a model name into its family and decides which resolutions, ratios, durations and
 * reference counts it may be asked for. The family tests compare the normal form from
 * `video_model_key` with whole names; the option functions walk chains of those tests in which the
 * first match wins and the last line serves names that match none. The normalize functions report
 * no error: a value that is not offered becomes the first option, and a duration is moved into the
 * accepted range or set. The only data held here are two constant ratio lists.
 */
#include "video/models.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/text.h"
#include "records/video_models.h"

namespace velmar {

namespace {

using Options = std::vector<std::string>;

// Only `model` is normalised, so `names` must be written trimmed and in lower case. Whole names
// are compared: "sd2-900-x" does not match "sd2-900".
bool key_is(std::string_view model, std::initializer_list<std::string_view> names) {
  const std::string key = video_model_key(model);
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return key == n; });
}

// Goes through the service name, so a display name and its service name give the same answer. An
// unknown name comes back as its own key and may end in "-480p" too, so callers test the family
// first.
bool is_cang_480p(std::string_view model) {
  return ends_with(cang_seedance25_api_model(model), "-480p");
}

// Differs from the general list only in the order of the last two ratios. The first entry matters
// most, as `normalize_video_aspect` falls back to it.
const Options& wide_cang_order() {
  static const Options list = {"16:9", "9:16", "1:1", "21:9", "4:3", "3:4"};
  return list;
}
const Options& wide_general_order() {
  static const Options list = {"16:9", "9:16", "1:1", "21:9", "3:4", "4:3"};
  return list;
}

long long clamp_to(long long value, long long low, long long high) {
  return std::clamp(value, low, high);
}

/// The option nearest to `value`; the smaller one on a tie.
long long nearest_of(long long value, std::initializer_list<long long> options) {
  // Reads the first option before the loop, so the list must not be empty.
  long long best = *options.begin();
  for (long long option : options) {
    // Differences of saturated values stay far inside the range of long double.
    const long double gap = std::fabs(static_cast<long double>(value) - option);
    // For 22 against {15, 30} the gaps are 7 and 8, so 15 stays; for 23 they are 8 and 7, so 30
    // wins. Neighbouring options in the lists used below lie an odd number of seconds apart, so no
    // whole second ties there.
    const long double best_gap = std::fabs(static_cast<long double>(value) - best);
    if (gap < best_gap || (gap == best_gap && option < best)) best = option;
  }
  return best;
}

/// A signed decimal integer text with blanks around it; nullopt for anything else.
std::optional<long long> integer_text(std::string_view text) {
  // Works on code points rather than bytes so that digits outside ASCII count as well: a
  // full-width "１２" reads as 12.
  const std::u32string cps = utf8_decode(strip(text));
  if (cps.empty() || !is_valid_utf8(text)) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (cps[0] == U'+' || cps[0] == U'-') {
    negative = cps[0] == U'-';
    i = 1;
  }
  // A sign with no digit after it is not a number.
  if (i == cps.size()) return std::nullopt;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (; i < cps.size(); ++i) {
    const int digit = digit_value(cps[i]);
    if (digit < 0) return std::nullopt;
    // The limit is tested before multiplying, because signed overflow is undefined. Once `value`
    // is kMax the test holds for each further digit, so a longer run stays there.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  // `value` is at most kMax, so the negation cannot overflow; the lowest result is one above the
  // smallest long long.
  return negative ? -value : value;
}

}  // namespace

std::string video_model_key(std::string_view model) { return to_lower(strip(model)); }

// Both columns of the map are compared with a lower-case key, so an entry with a capital ASCII
// letter would never match.
bool is_cang_seedance25_model(std::string_view model) {
  const std::string key = video_model_key(model);
  return std::any_of(CANG_SEEDANCE25_MODEL_MAP.begin(), CANG_SEEDANCE25_MODEL_MAP.end(),
                     [&](const auto& row) { return key == row.first || key == row.second; });
}

bool is_sd5_video_model(std::string_view model) {
  return key_is(model, {"sd5-seedance-2.0", "sd5-seedance-2.0-fast"});
}

bool is_sd4_video_model(std::string_view model) {
  return key_is(model, {"sd4-seedance-2.0-mini", "sd4-seedance-2.0-fast"});
}

bool is_grok_video_model(std::string_view model) {
  return key_is(model, {"grok-video", "grok-video-1.5"});
}

bool is_sd7_video_model(std::string_view model) {
  return key_is(model, {"sd7-seedance-2.0-720p", "sd7-seedance-2.0-1080p"});
}

bool is_sd8_video_model(std::string_view model) { return key_is(model, {"sd8-seedance-2.0-fast"}); }

// The extra name is the one `yman_api_model` produces, so a translated name still belongs to the
// family.
bool is_yman_video_model(std::string_view model) {
  const std::string key = video_model_key(model);
  return key == "seedance2.0-svip-900-720p" ||
         std::find(YMAN_VIDEO_MODELS.begin(), YMAN_VIDEO_MODELS.end(), key) !=
             YMAN_VIDEO_MODELS.end();
}

bool is_keik_video_model(std::string_view model) {
  return key_is(model, {"sd2-720p-quan", "sd2-900"});
}

bool is_omni_v2v_model(std::string_view model) { return key_is(model, {"omni-v2v-no-water"}); }

std::string yman_api_model(std::string_view model) {
  if (video_model_key(model) == "seedance2.0-900-720p") return "seedance2.0-svip-900-720p";
  return strip(model);
}

std::string cang_seedance25_api_model(std::string_view model) {
  const std::string key = video_model_key(model);
  for (const auto& [display, service] : CANG_SEEDANCE25_MODEL_MAP) {
    if (key == display) return std::string(service);
  }
  return key;
}

std::vector<std::string> video_resolution_options(std::string_view model) {
  const std::string key = video_model_key(model);
  if (is_cang_seedance25_model(key)) return {is_cang_480p(key) ? "480p" : "720p"};
  if (key == "minimax-h3-2k") return {"480p", "720p", "2K"};
  if (key == "grok-video-1.5") return {"480p", "720p", "1080p"};
  if (key == "sd7-seedance-2.0-720p") return {"720p"};
  if (key == "sd7-seedance-2.0-1080p") return {"1080p"};
  // This label is not a resolution to send: `build_video_payload` leaves the field out for the
  // sd8, keik and omni families.
  if (is_sd8_video_model(key)) return {"模型固定"};
  // Must stand before the yman test, which also accepts this name and would offer 720p alone.
  if (key == "seedance2.5-9图") return {"720p", "1080p"};
  if (is_yman_video_model(key)) return {"720p"};
  if (is_keik_video_model(key) || is_omni_v2v_model(key)) return {"模型固定"};
  return {"480p", "720p"};
}

// Each branch of `video_resolution_options` returns at least one label, so `front()` exists.
std::string normalize_video_resolution(std::string_view model, std::string_view resolution) {
  const Options options = video_resolution_options(model);
  const bool offered = std::find(options.begin(), options.end(), resolution) != options.end();
  return offered ? std::string(resolution) : options.front();
}

std::vector<std::string> video_aspect_options(std::string_view model) {
  if (is_cang_seedance25_model(model)) return wide_cang_order();
  if (is_omni_v2v_model(model)) return {"16:9", "9:16"};
  if (is_sd8_video_model(model)) return {"16:9", "9:16", "1:1"};
  if (is_yman_video_model(model)) return {"16:9", "9:16"};
  return wide_general_order();
}

std::string normalize_video_aspect(std::string_view model, std::string_view aspect) {
  const Options options = video_aspect_options(model);
  const bool offered = std::find(options.begin(), options.end(), aspect) != options.end();
  return offered ? std::string(aspect) : options.front();
}

long long video_duration_seconds(const Json& duration) {
  constexpr long long kFallback = 8;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  if (duration.is_boolean()) return duration.get<bool>() ? 1 : 0;
  // Tested before `is_number_integer`, which also holds for unsigned values; a value above the
  // signed range would otherwise turn negative.
  if (duration.is_number_unsigned()) {
    const std::uint64_t value = duration.get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<long long>(value);
  }
  if (duration.is_number_integer()) return duration.get<long long>();
  if (duration.is_number_float()) {
    const double value = std::trunc(duration.get<double>());
    if (!std::isfinite(value)) return kFallback;
    // Converting a double outside the range of long long is undefined. The bound lies a little
    // below 2^63, about 9.223e18, so values saturate slightly early.
    if (value >= 9.2e18) return kMax;
    if (value <= -9.2e18) return kMin;
    return static_cast<long long>(value);
  }
  if (duration.is_string()) {
    return integer_text(duration.get_ref<const std::string&>()).value_or(kFallback);
  }
  return kFallback;
}

long long normalize_video_duration(std::string_view model, const Json& duration) {
  const long long seconds = video_duration_seconds(duration);
  const std::string key = video_model_key(model);
  // The upper limit depends on the resolution in the name: 100 becomes 30 for a 480p model and 29
  // for the other.
  if (is_cang_seedance25_model(key)) return clamp_to(seconds, 4, is_cang_480p(key) ? 30 : 29);
  if (is_sd8_video_model(key)) return nearest_of(seconds, {5, 10, 15});
  // "seedance2.0-svip-900-720p" is not in this list and reaches the last line, where 7 stays 7;
  // here 7 becomes 10.
  if (key == "seedance2.0-900-3" || key == "seedance2.0-900-720p" ||
      key == "seedance2.0-fast720p" || key == "seedance2.0-me") {
    return nearest_of(seconds, {10, 15});
  }
  if (key == "seedance2.5-9图") return 30;
  if (key == "seedance2.5-kl") return nearest_of(seconds, {15, 30});
  if (key == "minimax-h3-2k") return clamp_to(seconds, 5, 15);
  if (is_grok_video_model(key)) return clamp_to(seconds, 1, 15);
  return clamp_to(seconds, 4, 15);
}

int video_max_references(std::string_view model, std::string_view resolution) {
  const std::string key = video_model_key(model);
  // Normalised here, while `normalize_video_resolution` compares exactly: " 1080P " counts as
  // 1080p for the limit but is not an offered label.
  const std::string res = video_model_key(resolution);
  if (is_cang_seedance25_model(key)) return 30;
  if (key == "grok-video") return 1;
  if (key == "grok-video-1.5") return res == "1080p" ? 1 : 7;
  if (is_sd7_video_model(key)) return 5;
  if (is_sd8_video_model(key)) return 9;
  if (is_yman_video_model(key)) return key == "seedance2.5-kl" ? 30 : 9;
  if (is_keik_video_model(key)) return 9;
  if (is_omni_v2v_model(key)) return 2;
  if (is_sd5_video_model(key)) return 9;
  if (key == "minimax-h3-2k") return 5;
  return 4;
}

}  // namespace velmar
