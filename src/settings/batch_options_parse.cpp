/*
 * Copies a settings record into the options of a batch run without raising on bad content. A
 * required key becomes a RequiredSetting that holds either the value or its failure, and the
 * failure comes out when a reader takes the value. Some keys are read twice, leniently for the
 * checks and strictly for the run, so one stored value can give two different results.
 */
#include "settings/batch_options_parse.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/path_text.h"
#include "base/values.h"
#include "settings/run_options_parse.h"

namespace velmar {
namespace {

/// A required text: the stored value's text form, or the missing key's failure.
RequiredSetting<std::string> stored_text(const Settings& settings, std::string_view key) {
  const Json* value = find_member(settings, key);
  // Only an absent key fails here. A stored null or false still has a text form, so false gives
  // "False".
  return {key, value == nullptr ? std::nullopt : std::optional(text_form(*value))};
}

/// `value` as a whole number (as int() takes it), or the failure "设置项 <key> 不是整数：<value>".
RequiredSetting<long long> whole_number(const Json& value, std::string_view key) {
  // A fraction is cut, so 12.5 gives 12, while "two" and null give no number and take the failure
  // below.
  const std::optional<std::int64_t> number = try_to_int(value);
  if (!number) {
    return RequiredSetting<long long>::failed("设置项 " + std::string(key) + " 不是整数：" +
                                              text_form(value));
  }
  return static_cast<long long>(*number);
}

/// A required whole number: the missing key's failure, or `whole_number` of the value.
RequiredSetting<long long> required_whole_number(const Settings& settings, std::string_view key) {
  const Json* value = find_member(settings, key);
  // An absent key is reported as missing; a stored null goes on to whole_number and fails there as
  // no whole number.
  if (value == nullptr) return {key, std::nullopt};
  return whole_number(*value, key);
}

}  // namespace

BatchRunOptions parse_batch_run_options(const Settings& settings) {
  BatchRunOptions options;
  options.work_mode = Labeled<WorkMode>(get_text(settings, "work_mode", ""));
  options.connection = {.provider = stored_text(settings, "provider"),
                        .api_key = stored_text(settings, "api_key"),
                        .base_url = stored_text(settings, "base_url"),
                        .model = stored_text(settings, "model")};
  // The stored value itself, beside its text form above: a model of 7 stays the number 7 here and
  // is "7" in the connection.
  options.model_value = get_value(settings, "model", "");
  options.timeout_seconds = required_whole_number(settings, "timeout");
  options.size = get_text(settings, "size", DEFAULT_REQUEST_SIZE);
  options.quality = get_text_or(settings, "quality", BATCH_DEFAULT_QUALITY);
  // These readings treat a falsy value as not filled in: an "api_key" of 0 counts as empty here,
  // though the connection holds it as "0".
  options.checks = {.api_key_filled = !get_text_or(settings, "api_key", "").empty(),
                    .input_dir = get_text_or(settings, "input_dir", ""),
                    .output_dir = get_text_or(settings, "output_dir", "")};

  options.input_dir = stored_text(settings, "input_dir");
  options.output_dir = stored_text(settings, "output_dir");
  options.group_mode = stored_text(settings, "group_mode");
  // The same key is read twice. This reading takes 1 when the key is absent and is not clamped, so
  // -2 stays -2; the limit below requires the key and turns -2 into 1.
  options.grouping_max_refs = whole_number(get_value(settings, "max_refs", 1), "max_refs");
  options.reference_limit = required_whole_number(settings, "max_refs");
  // Taking the value of a missing or failed setting raises, so the clamp must wait for this test;
  // otherwise a bad "max_refs" would escape from the parser.
  if (options.reference_limit.present()) {
    options.reference_limit = std::max(1LL, options.reference_limit.get());
  }
  options.format = stored_text(settings, "format");
  // The default replaces an absent key only; a stored null stays null.
  options.background = get_value(settings, "background", std::string(DEFAULT_BACKGROUND));

  options.prompt_sources = parse_prompt_source_options(settings);
  options.prompt_source = Labeled<PromptSource>(get_text_or(settings, "prompt_source_mode", ""));
  options.prompt_rule_entry = get_text_or(settings, "prompt_rule_entry", "");
  options.parameters = parse_prompt_parameters(settings);
  return options;
}

std::filesystem::path parse_last_batch_job_file(const Settings& app_settings) {
  return path_from_text(get_text_or(app_settings, LAST_JOB_FILE_KEY, ""));
}

}  // namespace velmar
