// The primary route of the image client: the model chosen by the requested size, and
// the count of failed route calls in a row with its limit for 1K requests.

#include <cstdint>
#include <limits>
#include <string>

#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "image_client/image_client.h"
#include "images/size_presets.h"
#include "records/builtin_services.h"
#include "records/failures.h"

namespace velmar {

namespace {

constexpr std::uint64_t UNREADABLE_SIZE_PIXELS = 1048576;

std::int64_t pixel_budget(std::string_view level) {
  for (const LevelValue& budget : IMAGE_PIXEL_BUDGETS) {
    if (budget.level == level) return budget.value;
  }
  return 0;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

/// Reads a run of decimal digits at `at`; false when there is none. Large values saturate.
bool read_number(const std::u32string& text, std::size_t& at, std::uint64_t& value) {
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && is_digit(text[at])) {
    value = saturating_mul(value, 10);
    const auto digit = static_cast<std::uint64_t>(digit_value(text[at]));
    value = value > std::numeric_limits<std::uint64_t>::max() - digit
                ? std::numeric_limits<std::uint64_t>::max()
                : value + digit;
    ++at;
  }
  return at > start;
}

void skip_spaces(const std::u32string& text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
}

/// Width × height of a size text "W x H" ("x", "X" or "×", blanks allowed around the
/// numbers); 1048576 for anything else.
std::uint64_t requested_pixels(std::string_view size) {
  const std::u32string text = utf8_decode(size);
  std::size_t at = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  skip_spaces(text, at);
  if (!read_number(text, at, width)) return UNREADABLE_SIZE_PIXELS;
  skip_spaces(text, at);
  if (at >= text.size() || (text[at] != U'x' && text[at] != U'X' && text[at] != U'\u00D7')) {
    return UNREADABLE_SIZE_PIXELS;
  }
  ++at;
  skip_spaces(text, at);
  if (!read_number(text, at, height)) return UNREADABLE_SIZE_PIXELS;
  skip_spaces(text, at);
  if (at != text.size()) return UNREADABLE_SIZE_PIXELS;
  return saturating_mul(width, height);
}

/// The model of `level` in the runtime model map, or "" when missing or empty.
std::string runtime_model(std::string_view level) {
  const Json& models = builtin_services()->runtime_image_models;
  const Json* value = models.is_object() ? find_member(models, level) : nullptr;
  if (value == nullptr || !is_truthy(*value)) return "";
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

long long failure_threshold() { return builtin_services()->fallback_failure_threshold; }

}  // namespace

bool MultiProviderImageClient::_is_1k_request() const {
  return requested_pixels(size()) <= static_cast<std::uint64_t>(pixel_budget("1K"));
}

std::string MultiProviderImageClient::_model_for_size() const {
  const std::uint64_t pixels = requested_pixels(size());
  if (pixels <= static_cast<std::uint64_t>(pixel_budget("1K"))) {
    const std::string model = runtime_model("1K");
    return model.empty() ? primary_model_ : model;
  }
  if (pixels <= static_cast<std::uint64_t>(pixel_budget("2K"))) {
    const std::string model = runtime_model("2K");
    return model.empty() ? "gpt-image-2-2k" : model;
  }
  const std::string model = runtime_model("4K");
  return model.empty() ? "gpt-image-2-4k" : model;
}

std::string MultiProviderImageClient::_call_openai_with_failover(
    const std::vector<std::filesystem::path>& image_paths, const std::string& prompt,
    const std::vector<std::filesystem::path>& public_url_sources) {
  // The level and model of this request are read once, so the limit test below judges
  // the request that was actually sent.
  const bool is_1k = _is_1k_request();
  {
    std::lock_guard lock(_route_lock);
    if (is_1k && primary_failure_limit_reached_) {
      throw PrimaryRouteFailureLimitReached(
          "1K主线路已连续失败 " + std::to_string(failure_threshold()) + " 次，已停止本批测试。");
    }
  }
  const std::string model = _model_for_size();
  // Counts one failed request; true when it reached the limit of a 1K route.
  const auto count_failure = [&](long long& threshold) {
    std::lock_guard lock(_route_lock);
    ++consecutive_failures_;
    threshold = failure_threshold();
    if (!is_1k || consecutive_failures_ < threshold) return false;
    primary_failure_limit_reached_ = true;
    return true;
  };
  long long threshold = 0;
  try {
    std::string bytes = _call_openai_on_route(image_paths, prompt, primary_api_key_, model,
                                              base_url_, public_url_sources);
    std::lock_guard lock(_route_lock);
    consecutive_failures_ = 0;
    return bytes;
  } catch (const CompletedResultPending&) {
    throw;
  } catch (const PrimaryRouteFailureLimitReached&) {
    throw;
  } catch (const TaskKeptAtService&) {
    // The route took the request: a task left at the service is no failure the next request
    // would meet, and it reaches the caller with its id.
    throw;
  } catch (const ContinuedTaskGone&) {
    // A route that loses the tasks it took counts towards the limit (each loss may cost a new
    // request), but the service's word on this task reaches the caller as it is, so that the
    // task is given up; the next 1K request meets the limit.
    count_failure(threshold);
    throw;
  } catch (const std::exception& error) {
    if (is_content_safety_error(error))
      throw ContentSafetyRejected(error.what(), std::current_exception());
    if (count_failure(threshold)) {
      throw PrimaryRouteFailureLimitReached(
          "1K主线路连续失败 " + std::to_string(threshold) + " 次，已停止本批测试。",
          std::current_exception());
    }
    throw;
  }
}

}  // namespace velmar
