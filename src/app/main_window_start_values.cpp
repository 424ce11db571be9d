/*
 * Turns a loaded settings record into the values the main window starts with: keys, addresses and
 * models per provider, the manual prompts, one text per work mode and the video options. The
 * functions only read the record and return new values, so they can be called in any order.
 * Missing or unusable entries give way to defaults; for prompts that are no text and for a bad
 * video duration a line is also added to the caller's StartupNotes. Older single-value settings
 * are merged in where a provider or mode can take them.
 */
#include "app/main_window_start_values.h"

#include <algorithm>
#include <set>

#include "app/video_settings_page_tables.h"
#include "app/work_mode.h"
#include "base/text.h"
#include "base/values.h"
#include "prompts/sources.h"
#include "prompts/values.h"
#include "records/builtin_services.h"
#include "records/provider_tables.h"

namespace velmar {

namespace {

// The text of a value as a settings value is read: falsy gives "", texts stay.
std::string value_text(const Json* value) {
  // Accepts a null pointer, so the result of find_member can be passed on directly. A 12 becomes
  // "12", while false, 0 and null all become "".
  if (value == nullptr || !is_truthy(*value)) return {};
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

// A saved value taken as it is: a null gives "", other non-texts their text form.
std::string saved_text(const Json& value) {
  // Unlike value_text, only null is emptied here; 0 and false go on to text_form.
  if (value.is_null()) return {};
  return value.is_string() ? value.get<std::string>() : text_form(value);
}

std::vector<std::string> provider_names() {
  std::vector<std::string> names;
  for (const ProviderRow& row : provider_defaults()) names.push_back(row.provider);
  return names;
}

bool is_provider(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The settings' "provider" when it is a text naming a provider, else nothing.
std::string named_provider(const Json& settings, const std::vector<std::string>& names) {
  // A missing entry stands for the built-in provider, but a saved null becomes "" and names none,
  // so older single values are then not assigned to anyone.
  const Json* provider = find_member(settings, "provider");
  const std::string name =
      provider == nullptr ? std::string(BUILTIN_PROVIDER) : saved_text(*provider);
  return is_provider(names, name) ? name : std::string();
}

}  // namespace

// Builds a record with one stripped key per known provider and drops entries under other names.
// The older "api_key" only fills a gap: with a saved key "a" for the chosen provider and "api_key"
// "b", the result stays "a".
Json normalize_provider_api_keys(const Json& settings) {
  const std::vector<std::string> names = provider_names();
  const Json* by_provider = find_member(settings, "api_keys_by_provider");
  Json keys = Json::object();
  for (const std::string& name : names) {
    std::string key;
    if (by_provider != nullptr && by_provider->is_object())
      key = strip(value_text(find_member(*by_provider, name)));
    // Written even when empty, so that the check of keys[provider] below finds a text; reading a
    // missing entry as a string would throw.
    keys[name] = key;
  }
  const std::string legacy = strip(value_text(find_member(settings, "api_key")));
  const std::string provider = named_provider(settings, names);
  if (!legacy.empty() && !provider.empty() && keys[provider].get<std::string>().empty())
    keys[provider] = legacy;
  return keys;
}

// Gives each known provider a list, empty when nothing usable was saved, so a caller need not test
// for missing names.
Json normalize_custom_models(const Json& value) {
  Json models = Json::object();
  for (const std::string& name : provider_names()) {
    Json list = Json::array();
    const Json* entry = value.is_object() ? find_member(value, name) : nullptr;
    if (entry != nullptr && entry->is_array()) {
      std::set<std::string> seen;
      for (const Json& item : *entry) {
        const std::string model = strip(saved_text(item));
        // Blank and repeated names are skipped. The comparison follows stripping, so ["m", " m ",
        // null] leaves just "m", and the first occurrence sets the order.
        if (model.empty() || !seen.insert(model).second) continue;
        list.push_back(model);
      }
    }
    models[name] = list;
  }
  return models;
}

// Builds the addresses in three layers, each overriding the one before: the provider defaults, the
// saved per-provider addresses, then the older "base_url".
Json start_base_urls(const Json& settings) {
  const std::vector<std::string> names = provider_names();
  Json urls = Json::object();
  for (const ProviderRow& row : provider_defaults()) urls[row.provider] = row.defaults.base_url;
  if (const Json* saved = find_member(settings, "base_urls_by_provider");
      saved != nullptr && saved->is_object()) {
    for (const auto& [name, value] : saved->items()) {
      const std::string url = strip(value_text(&value));
      // An empty saved address leaves the default in place, and names outside the table are
      // ignored.
      if (is_provider(names, name) && !url.empty()) urls[name] = url;
    }
  }
  const std::string legacy = strip(value_text(find_member(settings, "base_url")));
  const std::string provider = named_provider(settings, names);
  // In contrast to the older key, the older address wins even over a saved per-provider one.
  if (!legacy.empty() && !provider.empty()) urls[provider] = legacy;
  return urls;
}

// Returns the saved name without checking it against the provider table, so the caller may receive
// an unknown name or "".
std::string start_key_provider(const Json& settings) {
  const Json* provider = find_member(settings, "provider");
  return provider == nullptr ? std::string(BUILTIN_PROVIDER) : saved_text(*provider);
}

std::vector<std::string> start_prompt_values(const Json& settings, StartupNotes& notes) {
  std::vector<std::string> prompts;
  const Json* saved = find_member(settings, "user_prompts");
  // A missing list is normal for a new user and gets no note; a value of the wrong type does.
  if (saved == nullptr) return normalize_prompt_list(prompts);
  if (!saved->is_array()) {
    notes.push_back("设置中的“user_prompts”不是文本列表，已改用空白的手动提示词。");
    return normalize_prompt_list(prompts);
  }
  // Entry by entry as a run reads them, so the window shows and saves the prompts the
  // run would use.
  for (std::size_t i = 0; i < saved->size(); ++i) {
    const Json& item = (*saved)[i];
    // An unusable entry still takes its place, so [null, "b", false] gives "", "b", "" and the
    // later prompts do not move up.
    prompts.push_back(prompt_text_of(item));
    if (item.is_string()) continue;
    const std::string used = prompts.back().empty() ? "空白" : "“" + prompts.back() + "”";
    // Positions are counted from 1 for the reader, so index 1 is reported as 第 2 条.
    notes.push_back("设置中的“user_prompts”第 " + std::to_string(i + 1) + " 条不是文本，已改用" +
                    used + "。");
  }
  return normalize_prompt_list(prompts);
}

std::map<std::string, std::string> start_mode_prompt_buffers(const Json& settings) {
  const Json* saved_buffers = find_member(settings, "mode_prompts");
  // Any other type counts as an empty record, which lets the older single text be used below.
  const Json buffers =
      saved_buffers != nullptr && saved_buffers->is_object() ? *saved_buffers : Json::object();
  const Json* saved_mode = find_member(settings, "work_mode");
  std::string mode = saved_mode == nullptr ? WORK_MODES[0] : saved_text(*saved_mode);
  if (!is_work_mode(mode)) mode = WORK_MODES[0];
  std::map<std::string, std::string> result;
  // Gives every work mode an entry, if only an empty one; saved texts under unknown modes are left
  // out.
  for (const std::string& each : WORK_MODES) result[each] = value_text(find_member(buffers, each));
  // Asks whether the entry exists, not whether it has text. A prompt saved as "" was emptied on
  // purpose and must not be refilled from the older "main_text_prompts".
  if (find_member(buffers, mode) == nullptr)
    result[mode] = value_text(find_member(settings, "main_text_prompts"));
  return result;
}

VideoStartValues start_video_values(const Json& settings, StartupNotes& notes) {
  const Json* saved = find_member(settings, "video_generation");
  const Json video = saved != nullptr && saved->is_object() ? *saved : Json::object();
  VideoStartValues values;
  values.prompt_template = std::string(VIDEO_PROMPT_TEMPLATE_NAMES[0]);
  // A saved null replaces the default with "" here; only a missing entry keeps the default. The
  // same holds for the ratio and the resolution.
  if (const Json* v = find_member(video, "model")) values.model = saved_text(*v);
  if (const Json* v = find_member(video, "aspect_ratio")) values.aspect_ratio = saved_text(*v);
  if (const Json* v = find_member(video, "resolution")) values.resolution = saved_text(*v);
  // 0, "" and null count as not given and keep the default without a note.
  if (const Json* v = find_member(video, "duration"); v != nullptr && is_truthy(*v)) {
    std::optional<std::int64_t> whole;
    // Lists and records are not converted and end in the note. 9.7 becomes 9 and " 10 " becomes
    // 10, but the text "7.5" is refused.
    if (v->is_number() || v->is_boolean() || v->is_string()) whole = try_to_int(*v);
    if (whole) {
      values.duration = *whole;
    } else {
      notes.push_back("设置中的视频时长“" + text_form(*v) + "”不是整数，已改用 8 秒。");
    }
  }
  if (const Json* v = find_member(video, "gpt_enabled")) values.gpt_enabled = is_truthy(*v);
  // The type test comes first because reading another type as a string would throw. An unknown
  // name keeps the first template, without a note.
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

// Only adds the message; the switch to default settings is not made here.
void note_unusable_settings_file(StartupNotes& notes) {
  notes.push_back("设置文件的内容不是设置记录，已改用默认设置。");
}

}  // namespace velmar
