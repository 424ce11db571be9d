/*
 * Reads the choices of a video run out of a loosely typed JSON record into option structs, filling
 * gaps with defaults. parse_video_run_options() picks the video record out of the settings and
 * hands it on to parse_video_prompt_options(), so both halves come from the same data. Two
 * fallback rules are in play: stored_text() falls back only for an absent member, chosen_text()
 * also for one that is present but not true-ish.
 */
#include "settings/video_options_parse.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "base/values.h"

namespace velmar {
namespace {

/// The member `key` of `record`, or nothing when `record` is no record or lacks it.
const Json* member(const Json& record, std::string_view key) {
  return record.is_object() ? find_member(record, key) : nullptr;
}

std::string plain_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : text_form(value);
}

/// The member as text: absent gives `fallback`, any value its plain text form.
std::string stored_text(const Json& record, std::string_view key, std::string_view fallback) {
  const Json* value = member(record, key);
  return value == nullptr ? std::string(fallback) : plain_text(*value);
}

/// The member as text when it is present and true-ish, else `fallback`.
std::string chosen_text(const Json& record, std::string_view key, std::string_view fallback) {
  const Json* value = member(record, key);
  return value == nullptr || !is_truthy(*value) ? std::string(fallback) : plain_text(*value);
}

}  // namespace

// Resolution and aspect ratio fall back only when absent here, but also when not true-ish in the
// run options: a present false is kept as text here and replaced by the default there.
VideoPromptOptions parse_video_prompt_options(const VideoSettings& video) {
  return {
      .template_name = chosen_text(video, "prompt_template", ""),
      .language = stored_text(video, "language", DEFAULT_VIDEO_LANGUAGE),
      .model = strip(chosen_text(video, "model", VIDEO_WRITER_DEFAULT_MODEL)),
      .aspect_ratio = stored_text(video, "aspect_ratio", DEFAULT_VIDEO_ASPECT_RATIO),
      .duration = stored_text(video, "duration", std::to_string(DEFAULT_VIDEO_DURATION_SECONDS)),
      .resolution = stored_text(video, "resolution", DEFAULT_VIDEO_RESOLUTION),
  };
}

VideoRunOptions parse_video_run_options(const Settings& settings) {
  const Json* found = member(settings, "video_generation");
  // A missing or wrongly typed video record becomes an empty one, so the lookups below land on
  // their fallbacks.
  const VideoSettings video = found != nullptr && found->is_object() ? *found : Json::object();
  // An absent flag counts as enabled; only a present one that is not true-ish turns the template
  // off.
  const Json* template_flag = member(video, "gpt_enabled");
  // Kept as the JSON value, whatever its type, while the prompt options hold the same member as
  // text.
  const Json* duration = member(video, "duration");
  return {
      .work_mode = Labeled<WorkMode>(stored_text(settings, "work_mode", DEFAULT_VIDEO_WORK_MODE)),
      .template_enabled = template_flag == nullptr || is_truthy(*template_flag),
      .output_dir = strip(stored_text(settings, "output_dir", "")),
      .input_dir = strip(stored_text(settings, "input_dir", "")),
      .model = strip(chosen_text(video, "model", "")),
      .duration = duration != nullptr ? *duration : Json(DEFAULT_VIDEO_DURATION_SECONDS),
      .resolution = chosen_text(video, "resolution", DEFAULT_VIDEO_RESOLUTION),
      .aspect_ratio = chosen_text(video, "aspect_ratio", DEFAULT_VIDEO_ASPECT_RATIO),
      .prompt = parse_video_prompt_options(video),
  };
}

}  // namespace velmar
