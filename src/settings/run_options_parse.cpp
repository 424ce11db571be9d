/*
 * Turns loosely typed settings records into the option structs for start checks, estimates, image
 * runs, text runs and the separate text window. The small readers differ in what they do with
 * absent, null and false values, so one key can give different texts in two structs. The larger
 * parsers are built from smaller ones: an image run includes prompts, client options and task
 * options, and the task options include the prompt parameters. A missing required value either
 * throws during parsing or is carried in a `RequiredSetting` until it is used.
 */
#include "settings/run_options_parse.h"

#include <algorithm>
#include <optional>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "images/format.h"
#include "images/size_presets.h"
#include "prompts/framework.h"
#include "prompts/library.h"
#include "prompts/options.h"
#include "prompts/sources.h"
#include "prompts/values.h"

namespace velmar {
namespace {

// A text is returned as it is, without quotes or trimming. Null gets no special treatment, so a
// reader that wants it as the empty text has to catch it first, as `task_text` does.
std::string element_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : text_form(value);
}

/// A text as the batch reads it: absent gives `fallback`, any value its text form.
std::string batch_text(const Json& settings, std::string_view key, std::string_view fallback) {
  // Absence alone brings in the fallback: a stored empty text is present and stays empty.
  const Json* value = find_member(settings, key);
  return value == nullptr ? std::string(fallback) : element_text(*value);
}

/// A text as the task body reads it: absent gives `fallback`, null the empty text.
std::string task_text(const Json& settings, std::string_view key, std::string_view fallback) {
  const Json* value = find_member(settings, key);
  // The two cases differ for a key with a real default: an absent "output_language" takes the
  // default language, a null one gives the empty text. Null has to be caught before
  // `element_text`, which would return its text form.
  if (value == nullptr) return std::string(fallback);
  return value->is_null() ? std::string() : element_text(*value);
}

/// A text as the start checks read it: absent and null the empty text.
std::string check_text(const Json& settings, std::string_view key) {
  return task_text(settings, key, "");
}

/// A text as the parameter paragraphs read it: absent or false gives `fallback`; trimmed.
std::string parameter_text(const Json& settings, std::string_view key, std::string_view fallback) {
  // The trim is applied to whatever was chosen, so a fallback is trimmed as well. A false value
  // takes the fallback here, whereas `source_text` turns it into the empty text.
  return strip(get_text_or(settings, key, fallback));
}

/// A text as the separate window's record holds it: absent and null the empty text, any
/// other value its JSON text.
std::string window_text(const Json& record, std::string_view key) {
  const Json* value = find_member(record, key);
  if (value == nullptr || value->is_null()) return "";
  // A text is taken with `get` because `dump` would put quotes around it. For other values `dump`
  // gives JSON notation, so a list keeps its brackets.
  return value->is_string() ? value->get<std::string>() : value->dump();
}

/// "generation_mode" as the start reads it: trimmed when a text, else the empty text.
std::string generation_mode_text(const Json& settings) {
  // A number is not converted here but read as empty, unlike in `check_text`, which would give its
  // text form.
  const Json* value = find_member(settings, "generation_mode");
  return value != nullptr && value->is_string() ? strip(value->get<std::string>()) : "";
}

// The reference points into `settings` and is valid only while that record lives unchanged.
// Presence is all that is checked: a stored null is returned, and the caller's conversion has to
// deal with it.
const Json& required(const Json& settings, std::string_view key) {
  const Json* value = find_member(settings, key);
  if (value == nullptr) throw Error(std::string(MISSING_SETTING_TEXT) + std::string(key));
  return *value;
}

// Throws for an absent key, yet lets an empty text through, since `required` tests for presence
// alone.
std::string required_text(const Json& settings, std::string_view key) {
  return element_text(required(settings, key));
}

/// A required text read now, whose absence is raised where it is used.
RequiredSetting<std::string> later_text(const Json& settings, std::string_view key) {
  // The key travels with the empty optional, so the later failure can still name the setting. A
  // stored null counts as present and is kept as its text form.
  const Json* value = find_member(settings, key);
  return {key, value == nullptr ? std::nullopt : std::optional(element_text(*value))};
}

// The number -2.9 gives -2 and the text " 4 " gives 4, while "2.5" throws with the key and the
// value in the message. The range is left to the callers, which raise the result to at least 1.
long long whole_number(const Json& value, std::string_view key) {
  const std::optional<std::int64_t> number = try_to_int(value);
  if (!number) throw Error("设置项不是整数：" + std::string(key) + " = " + text_form(value));
  return *number;
}

// Deferring the required texts lets an image run be parsed although, say, "quality" is missing;
// the failure then comes when the client options are used. The background is the one text here
// with a default.
ImageClientOptions batch_client_options(const Settings& settings) {
  ImageClientOptions client{
      .connection = {.provider = later_text(settings, "provider"),
                     .api_key = later_text(settings, "api_key"),
                     .base_url = later_text(settings, "base_url"),
                     .model = later_text(settings, "model")},
      .size = later_text(settings, "size"),
      .quality = later_text(settings, "quality"),
      .format = later_text(settings, "format"),
      .background = batch_text(settings, "background", DEFAULT_BACKGROUND),
      .timeout = RequiredSetting<Json>("timeout", std::nullopt),
  };
  // The timeout starts out as missing under its own name and is replaced when the key exists,
  // whatever its type. It stays a `Json` value, so its conversion is left to the code that uses
  // it.
  if (const Json* timeout = find_member(settings, "timeout")) client.timeout = *timeout;
  return client;
}

std::vector<PromptJobOptions> prompt_jobs(const Settings& settings) {
  std::vector<PromptJobOptions> jobs;
  // One job is added for each list item, in list order. An item without style texts gives a job
  // with empty ones and is not dropped, so positions stay the same.
  for (const Json& job : get_list(settings, "tertiary_prompt_jobs")) {
    jobs.push_back({.style_name = get_text_or(job, "style_name", ""),
                    .style_reference = get_text_or(job, "style_reference", "")});
  }
  return jobs;
}

/// A text as the prompt sources read it: absent gives `fallback`, a false value the empty
/// text, any other value its text form.
std::string source_text(const Json& settings, std::string_view key, std::string_view fallback) {
  const Json* value = find_member(settings, key);
  return value == nullptr ? std::string(fallback) : prompt_text_of(*value);
}

/// "builtin_prompt_count" as the prompt sources read it: `fallback` for a false or absent
/// value; a value that is no whole number keeps its failure.
PromptCount stored_prompt_count(const Json& settings, std::int64_t fallback) {
  // The error's message is kept in place of the number, so a bad count does not stop the parsing
  // of the other options in the same struct. Only conversion errors are caught; any other
  // exception passes through.
  try {
    return {prompt_count_of(get_value(settings, "builtin_prompt_count", fallback), fallback), {}};
  } catch (const ValueConversionError& error) {
    return {std::nullopt, error.what()};
  }
}

/// `count` limited to `low`..`high`; a failed count stays failed.
PromptCount clamped(PromptCount count, std::int64_t low, std::int64_t high) {
  // A failed count has no value, so it skips the limit and keeps its message. With limits 1 and
  // 10, a count of 25 becomes 10.
  if (count.value) count.value = clamp_count(*count.value, low, high);
  return count;
}

/// The full library's count: it reads the count a second time, so a whole number 0 (from a
/// text) takes the default as well.
PromptCount library_prompt_count(const Json& settings) {
  constexpr std::int64_t kDefault = 6;
  PromptCount count = stored_prompt_count(settings, kDefault);
  // This has to come before the limit, which would turn 0 into 1: the text "0" gives 6 here but 1
  // for `minimal_count`. A failed count has no value and does not compare equal to 0, so it passes
  // through unchanged.
  if (count.value == 0) count.value = kDefault;
  return clamped(std::move(count), 1, 10);
}

/// The slots of "user_prompts" as the prompt assembly reads them (none when it is no list).
std::vector<std::string> manual_prompt_slots(const Json& settings) {
  std::vector<std::string> slots;
  // Empty slots are kept as empty texts, so a slot's index still matches its place in the stored
  // list.
  for (const Json& item : get_list(settings, "user_prompts")) slots.push_back(prompt_text_of(item));
  return slots;
}

}  // namespace

// Reads the options of every prompt source whichever one is selected, so a caller can check,
// estimate or resolve from the same struct. A count that fails to convert is recorded in its field
// and not thrown.
PromptSourceOptions parse_prompt_source_options(const Json& settings) {
  // Held as `Json` because its type matters: an absent key means one-click, while a stored value
  // that is no text becomes an empty label and is not converted.
  const Json source = get_value(settings, "prompt_source_mode", label(PromptSource::one_click));
  // The style is read in two ways. A stored 5 gives "5" as `minimal_style`, but `library_style`
  // accepts texts only and takes the default; a stored null gives the empty text and the default.
  const Json style = get_value(settings, "builtin_style", DEFAULT_BUILTIN_STYLE);
  // One stored count feeds three fields with their own defaults and limits: 25 stays 25 for the
  // manual count, limited to 1..999, and becomes 10 for the minimal and library counts. When the
  // key is absent they are 10, 6 and 6. The strict language rule is on unless a false value is
  // stored.
  return {
      .source = Labeled<PromptSource>(source.is_string() ? source.get<std::string>() : ""),
      .reference_prompt = strip(prompt_text_of(get_value(settings, "main_text_prompts", ""))),
      .style_reference = is_truthy(get_value(settings, "tertiary_style_reference")),
      .optional_reference = is_truthy(get_value(settings, "optional_reference_enabled")),
      .manual_prompts = manual_prompt_slots(settings),
      .manual_count = clamped(stored_prompt_count(settings, 10), 1, 999),
      .framework = normalize_framework_name(
          get_value(settings, "builtin_framework", DEFAULT_PROMPT_FRAMEWORK)),
      .generation_mode = strip(prompt_text_of(
          get_value(settings, "builtin_generation_mode", DEFAULT_BUILTIN_GENERATION_MODE))),
      .minimal_style = source_text(settings, "builtin_style", DEFAULT_BUILTIN_STYLE),
      .library_style =
          style.is_string() ? style.get<std::string>() : std::string(DEFAULT_BUILTIN_STYLE),
      .prompt_kind = normalize_builtin_prompt_kind(
          get_value(settings, "builtin_prompt_kind", DEFAULT_BUILTIN_PROMPT_KIND)),
      .multiple_reference_mode = source_text(settings, "ref_mode", SINGLE_REFERENCE_MODE) ==
                                 label(ReferenceMode::multiple),
      .minimal_count = clamped(stored_prompt_count(settings, 6), 1, 10),
      .library_count = library_prompt_count(settings),
      .product_name = source_text(settings, "builtin_product_name", ""),
      .product_size = source_text(settings, "builtin_product_size", ""),
      .canvas_size = source_text(settings, "size", ""),
      .output_language = source_text(settings, "output_language", DEFAULT_OUTPUT_LANGUAGE),
      .strict_language = is_truthy(get_value(settings, "strict_language", true)),
  };
}

PromptParameterOptions parse_prompt_parameters(const Json& settings) {
  // `parameter_text` trims, so a style reference made of spaces counts as none and a label with
  // spaces around it still matches. An absent or false "ref_mode" is read as the single-reference
  // mode.
  return {
      .work_mode = label_value<WorkMode>(parameter_text(settings, "work_mode", "")),
      .prompt_rule_entry = parameter_text(settings, "prompt_rule_entry", ""),
      .optional_reference = get_bool(settings, "optional_reference_enabled", false),
      .style_reference = !parameter_text(settings, "tertiary_style_reference", "").empty(),
      .multiple_references = parameter_text(settings, "ref_mode", SINGLE_REFERENCE_MODE) ==
                             label(ReferenceMode::multiple),
      .image_ratio = parameter_text(settings, "image_ratio", ""),
      .background = parameter_text(settings, "background", DEFAULT_BACKGROUND),
      .art_style = parameter_text(settings, "art_style", ART_STYLE_OPTIONS.front()),
      .artist_style = parameter_text(settings, "artist_style", ARTIST_STYLE_OPTIONS.front()),
      .pattern_layout = parameter_text(settings, "pattern_layout", NO_CHOICE),
      .ornament_pattern = parameter_text(settings, "ornament_pattern", NO_CHOICE),
      .similarity = parameter_text(settings, "similarity", NO_CHOICE),
  };
}

// Reads texts with `task_text`, so a stored null turns into an empty text and not into the
// default. The embedded parameters come from `parse_prompt_parameters`, which trims and gives
// defaults for false values; the background or the reference mode can therefore read differently
// there.
TaskPromptOptions parse_task_prompt_options(const Settings& settings) {
  const Labeled<PromptSource> source(task_text(settings, "prompt_source_mode", ""));
  // This trimmed copy decides `multiple_references`, with a blank mode counting as single.
  // `first_reference_only` compares the text as stored.
  std::string ref_mode = strip(task_text(settings, "ref_mode", SINGLE_REFERENCE_MODE));
  if (ref_mode.empty()) ref_mode = SINGLE_REFERENCE_MODE;
  // `first_reference_only` needs both the manual source and the single-reference mode. The size is
  // normalised after the default is chosen, so the default and a stored size take the same path.
  return {
      .prompt_source = source,
      .first_reference_only =
          source.is(PromptSource::manual) &&
          task_text(settings, "ref_mode", SINGLE_REFERENCE_MODE) == SINGLE_REFERENCE_MODE,
      .multiple_references = ref_mode == label(ReferenceMode::multiple),
      .request_size = normalize_size_text(task_text(settings, "size", DEFAULT_REQUEST_SIZE)),
      .prompt_rule_entry = task_text(settings, "prompt_rule_entry", ""),
      .optional_reference = get_bool(settings, "optional_reference_enabled", false),
      .style_reference = !strip(task_text(settings, "tertiary_style_reference", "")).empty(),
      .custom_entry = get_bool(settings, "custom_img2img_entry", false),
      .common_rule = task_text(settings, "custom_prompt_common_rule", ""),
      .product_name = task_text(settings, "builtin_product_name", ""),
      .product_size = task_text(settings, "builtin_product_size", ""),
      .builtin_generation_mode =
          task_text(settings, "builtin_generation_mode", DEFAULT_BUILTIN_GENERATION_MODE),
      .builtin_style = task_text(settings, "builtin_style", DEFAULT_BUILTIN_STYLE),
      .output_language = task_text(settings, "output_language", DEFAULT_OUTPUT_LANGUAGE),
      .strict_language = is_truthy(get_value(settings, "strict_language", true)),
      .parameters = parse_prompt_parameters(settings),
  };
}

// Absent and null texts arrive as empty and nothing is thrown for them, so the start checks see a
// missing folder or key as an empty field.
StartCheckOptions parse_start_check_options(const Settings& settings) {
  // The storage mode departs from that rule: an absent key takes the default mode, while a stored
  // null still gives the empty text. Calling `check_text` alone would lose this difference. The
  // prompts are parsed but not resolved.
  return {
      .work_mode = Labeled<WorkMode>(check_text(settings, "work_mode")),
      .api_key = check_text(settings, "api_key"),
      .base_url = check_text(settings, "base_url"),
      .model = check_text(settings, "model"),
      .input_dir = check_text(settings, "input_dir"),
      .storage_mode = find_member(settings, "storage_mode") == nullptr
                          ? std::string(DEFAULT_STORAGE_MODE)
                          : check_text(settings, "storage_mode"),
      .output_dir = check_text(settings, "output_dir"),
      .prompt_source = Labeled<PromptSource>(check_text(settings, "prompt_source_mode")),
      .optional_reference = get_bool(settings, "optional_reference_enabled", false),
      .style_reference = check_text(settings, "tertiary_style_reference"),
      .reference_dir = check_text(settings, "reference_dir"),
      .size = check_text(settings, "size"),
      .generation_mode = generation_mode_text(settings),
      .prompts = parse_prompt_source_options(settings),
  };
}

TaskEstimateOptions parse_task_estimate_options(const Settings& settings) {
  // "max_refs" is read twice: `grouping_max_refs` is an integer with 1 as its default, while
  // `max_refs` keeps the text form of the stored value. The retries are kept as text as well, so
  // neither text is checked for being a number here.
  return {
      .work_mode = Labeled<WorkMode>(get_text(settings, "work_mode")),
      .image_size_level = text_form(get_value(settings, "image_size_level")),
      .size = text_form(get_value(settings, "size")),
      .input_dir = get_text(settings, "input_dir"),
      .group_mode = get_text(settings, "group_mode"),
      .grouping_max_refs = get_int(settings, "max_refs", 1),
      .max_refs = text_form(get_value(settings, "max_refs")),
      .retries = text_form(get_value(settings, "retries")),
      .prompts = parse_prompt_source_options(settings),
  };
}

// Throws for missing or unusable settings that the run needs before it starts. The order of the
// steps decides which message appears when several are wrong: an absent "input_dir" comes before a
// bad "max_refs", and that before a bad "delay".
ImageRunOptions parse_image_run_options(const Settings& settings) {
  ImageRunOptions options;
  options.input_dir = path_from_text(required_text(settings, "input_dir"));
  options.storage_mode = batch_text(settings, "storage_mode", DEFAULT_STORAGE_MODE);
  // Without a separate folder the results go to the input folder and "output_dir" is not read, so
  // it may be absent. In every other storage mode its absence throws. The storage mode therefore
  // has to be read first.
  options.output_dir = options.storage_mode == label(StorageMode::no_folder)
                           ? options.input_dir
                           : path_from_text(required_text(settings, "output_dir"));
  // The parsed prompt options are temporary; the run keeps what they resolve to.
  options.prompts = resolve_prompts(parse_prompt_source_options(settings));
  // This key has no default and its absence throws, while an absent "concurrency" takes one. Both
  // are raised to at least 1, so a stored 0 or -2 gives 1.
  options.max_refs = std::max(1LL, whole_number(required(settings, "max_refs"), "max_refs"));
  options.prompt_source = Labeled<PromptSource>(batch_text(settings, "prompt_source_mode", ""));
  options.explicit_reference = options.prompt_source.is(PromptSource::reference_image);
  options.optional_reference = get_bool(settings, "optional_reference_enabled", false);
  // Either route turns reference mode on: reference image as the prompt source, or the optional
  // reference switch with another source. Both flags have to be set before this line.
  options.reference_mode = options.explicit_reference || options.optional_reference;
  options.concurrency = std::max(
      1LL, whole_number(get_value(settings, "concurrency", DEFAULT_CONCURRENCY), "concurrency"));
  options.prompt_mode = batch_text(settings, "prompt_mode", DEFAULT_PROMPT_MODE);
  // The delay is read as a floating-point number, so 0.5 keeps its fraction; an absent key means
  // no delay.
  const Json delay = get_value(settings, "delay", 0);
  const std::optional<double> seconds = try_to_float(delay);
  if (!seconds) throw Error("设置项不是数字：delay = " + text_form(delay));
  options.delay = *seconds;
  options.selected_format = required_text(settings, "format");
  options.background_mode = batch_text(settings, "background", DEFAULT_BACKGROUND);
  // A transparent background needs a format with an alpha channel, which JPEG lacks, so PNG
  // replaces the chosen one. With "jpg" stored, `selected_format` stays "jpg" and `initial_format`
  // becomes "png". The file extension follows `initial_format`, so it has to be derived after this
  // choice.
  options.initial_format = normalize_image_background(options.background_mode) == "transparent"
                               ? std::string("png")
                               : options.selected_format;
  options.output_ext = ui_format_to_api_and_ext(options.initial_format).second;

  options.root_images_only = get_bool(settings, "root_images_only", false);
  // Deferred, so that a missing group mode does not stop the parsing.
  options.group_mode = later_text(settings, "group_mode");
  options.prompt_jobs = prompt_jobs(settings);
  options.style_reference = path_from_text(batch_text(settings, "tertiary_style_reference", ""));
  options.reference_dir = path_from_text(batch_text(settings, "reference_dir", ""));
  // This second field is set only for a stored text that is not empty. `reference_dir` above is
  // also filled from an absent key or from the text form of another type, so it cannot tell
  // whether a folder was recorded.
  if (const Json* folder = find_member(settings, "reference_dir");
      folder != nullptr && folder->is_string() && !folder->get<std::string>().empty()) {
    options.recorded_reference_dir = path_from_text(folder->get<std::string>());
  }
  // The built-in mode and style are empty here when absent, although the task options give them
  // defaults, so the log values can differ from those of the task.
  options.start_log = {
      .output_language = batch_text(settings, "output_language", DEFAULT_OUTPUT_LANGUAGE),
      .size = batch_text(settings, "size", DEFAULT_REQUEST_SIZE),
      .builtin_generation_mode = batch_text(settings, "builtin_generation_mode", ""),
      .builtin_style = batch_text(settings, "builtin_style", ""),
      .builtin_prompt_kind = batch_text(settings, "builtin_prompt_kind", ""),
  };
  options.client = batch_client_options(settings);
  options.task = parse_task_prompt_options(settings);
  return options;
}

// Demands no key: absent texts take a default or stay empty, and a bad concurrency is recorded
// instead of thrown. That differs from an image run, which throws for an absent "format" or a bad
// concurrency.
TextRunOptions parse_text_run_options(const Settings& settings) {
  TextRunOptions options;
  options.output_dir = strip(batch_text(settings, "output_dir", ""));
  options.selected_format = batch_text(settings, "format", DEFAULT_OUTPUT_FORMAT);
  options.background_mode = batch_text(settings, "background", DEFAULT_BACKGROUND);
  options.size = batch_text(settings, "size", "");
  // The client gets the texts already read above, so run and client agree on size, format and
  // background. These lines therefore have to follow those reads.
  options.client.size = options.size;
  options.client.quality = batch_text(settings, "quality", "");
  options.client.format = options.selected_format;
  options.client.background = options.background_mode;
  options.client.timeout = get_value(settings, "timeout", TEXT_RUN_TIMEOUT_SECONDS);
  const std::optional<std::int64_t> concurrency =
      try_to_int(get_value(settings, "concurrency", DEFAULT_CONCURRENCY));
  // A value that cannot be converted becomes a failed setting whose message is carried to the
  // place where it is used. A convertible 0 or -3 is raised to 1.
  options.concurrency = concurrency
                            ? RequiredSetting<long long>(std::max<long long>(1, *concurrency))
                            : RequiredSetting<long long>::failed("设置项不是整数：concurrency");
  options.parameters = parse_prompt_parameters(settings);
  return options;
}

// Each text is stored as a present value, even when its key is absent, so the client sees an empty
// text and not a missing setting. The timeout is the window's own constant; a "timeout" in the
// record is not read.
ImageClientOptions parse_text_window_client_options(const Json& record) {
  return {
      .connection = {.provider = window_text(record, "provider"),
                     .api_key = window_text(record, "api_key"),
                     .base_url = window_text(record, "base_url"),
                     .model = window_text(record, "model")},
      .size = window_text(record, "size"),
      .quality = window_text(record, "quality"),
      .format = window_text(record, "format"),
      .background = window_text(record, "background"),
      .timeout = Json(TEXT_WINDOW_TIMEOUT_SECONDS),
  };
}

// Applies the run's parameter parser to the window's record, so both share the same keys, trimming
// and defaults. A new prompt parameter added there reaches the window as well.
TextWindowRunOptions parse_text_window_run_options(const Json& record) {
  return {
      .client = parse_text_window_client_options(record),
      .parameters = parse_prompt_parameters(record),
      .concurrency = static_cast<int>(record.value("concurrency", 1)),
  };
}

}  // namespace velmar
