/*
 * Turns the loosely typed settings record into values the window can start with, putting a default
 * where a saved value is missing or unusable. The readers share no state, and each looks up its
 * own keys, so they can run in any order. They append to the caller's notes and never clear them;
 * several fallbacks are silent, so an empty list of notes does not mean that every saved value was
 * used.
 */
#include "main_window/main_window_start_values.h"

#include "base/text.h"
#include "base/values.h"
#include "main_window/video_settings_page_tables.h"
#include "main_window/work_mode.h"
#include "prompts/sources.h"
#include "prompts/values.h"

namespace velmar {

namespace {

// The text of a value as a settings value is read: falsy gives "", texts stay.
std::string value_text(const Json* value) {
  // A saved false gives "" here, not its text form.
  if (value == nullptr || !is_truthy(*value)) return {};
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

// A saved value taken as it is: a null gives "", other non-texts their text form.
std::string saved_text(const Json& value) {
  // Only null turns blank here; a false keeps its text form, unlike in value_text.
  if (value.is_null()) return {};
  return value.is_string() ? value.get<std::string>() : text_form(value);
}

}  // namespace

std::vector<std::string> start_prompt_values(const Json& settings, StartupNotes& notes) {
  std::vector<std::string> prompts;
  const Json* saved = find_member(settings, "user_prompts");
  // A missing key is no error, so it gets no note.
  if (saved == nullptr) return normalize_prompt_list(prompts);
  if (!saved->is_array()) {
    notes.push_back("设置中的“user_prompts”不是文本列表，已改用空白的手动提示词。");
    return normalize_prompt_list(prompts);
  }
  // Entry by entry as a run reads them, so the window shows and saves the prompts the
  // run would use.
  for (std::size_t i = 0; i < saved->size(); ++i) {
    const Json& item = (*saved)[i];
    prompts.push_back(prompt_text_of(item));
    // The note comes even when the text form is usable: "a", 5, null gives "a", "5" and "", with
    // notes for entries 2 and 3, counted from 1.
    if (item.is_string()) continue;
    const std::string used = prompts.back().empty() ? "空白" : "“" + prompts.back() + "”";
    notes.push_back("设置中的“user_prompts”第 " + std::to_string(i + 1) + " 条不是文本，已改用" +
                    used + "。");
  }
  return normalize_prompt_list(prompts);
}

std::map<std::string, std::string> start_mode_prompt_buffers(const Json& settings) {
  const Json* saved_buffers = find_member(settings, "mode_prompts");
  // With an empty object in place of a wrong type, the lookups below need no further checks.
  const Json buffers =
      saved_buffers != nullptr && saved_buffers->is_object() ? *saved_buffers : Json::object();
  const Json* saved_mode = find_member(settings, "work_mode");
  std::string mode = saved_mode == nullptr ? WORK_MODES[0] : saved_text(*saved_mode);
  if (!is_work_mode(mode)) mode = WORK_MODES[0];
  std::map<std::string, std::string> result;
  for (const std::string& each : WORK_MODES) result[each] = value_text(find_member(buffers, each));
  // The key's presence decides, not its text: an entry saved as "" stays empty and the legacy text
  // is not used.
  if (find_member(buffers, mode) == nullptr)
    result[mode] = value_text(find_member(settings, "main_text_prompts"));
  return result;
}

VideoStartValues start_video_values(const Json& settings, StartupNotes& notes) {
  const Json* saved = find_member(settings, "video_generation");
  const Json video = saved != nullptr && saved->is_object() ? *saved : Json::object();
  VideoStartValues values;
  // The struct leaves this field empty, so the first template is set before the record is read.
  values.prompt_template = std::string(VIDEO_PROMPT_TEMPLATE_NAMES[0]);
  // Model, ratio and resolution are taken without checking them against known names;
  // update_video_controls later fits ratio and resolution to the model.
  if (const Json* v = find_member(video, "model")) values.model = saved_text(*v);
  if (const Json* v = find_member(video, "aspect_ratio")) values.aspect_ratio = saved_text(*v);
  if (const Json* v = find_member(video, "resolution")) values.resolution = saved_text(*v);
  // A falsy duration, such as null, keeps the 8 without a note.
  if (const Json* v = find_member(video, "duration"); v != nullptr && is_truthy(*v)) {
    std::optional<std::int64_t> whole;
    // Lists and objects are not passed to try_to_int; they leave `whole` empty and so end in the
    // note.
    if (v->is_number() || v->is_boolean() || v->is_string()) whole = try_to_int(*v);
    if (whole) {
      values.duration = *whole;
    } else {
      notes.push_back("设置中的视频时长“" + text_form(*v) + "”不是整数，已改用 8 秒。");
    }
  }
  if (const Json* v = find_member(video, "gpt_enabled")) values.gpt_enabled = is_truthy(*v);
  // An unknown template name, or a value that is no text, silently keeps the first template; the
  // language below works the same way.
  if (const Json* v = find_member(video, "prompt_template");
      v != nullptr && v->is_string() && is_video_template_name(v->get<std::string>())) {
    values.prompt_template = v->get<std::string>();
  }
  if (const Json* v = find_member(video, "language");
      v != nullptr && v->is_string() && is_video_language_name(v->get<std::string>())) {
    values.language = v->get<std::string>();
  }
  return values;
}

void note_unusable_settings_file(StartupNotes& notes) {
  notes.push_back("设置文件的内容不是设置记录，已改用默认设置。");
}

}  // namespace velmar
