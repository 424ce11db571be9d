/*
 * Converts between the stored settings member and the texts the video window shows. Restoring is
 * lenient: an absent or unreadable value falls back to a default, so a damaged record still opens
 * a window. Saving is strict: a text that is no number throws, and the caller gets no record at
 * all.
 */
#include "video_window_logic/video_window_settings.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "base/values.h"
#include "text_to_image_logic/text_to_image_settings.h"

namespace velmar {

namespace {

/// A stored number: absent, falsy or unreadable gives `fallback`.
std::int64_t restored_number(const Json& saved, const char* name, std::int64_t fallback) {
  const Json* found = find_member(saved, name);
  // A stored 0 counts as not set and never reaches the caller's limits: a task count of 0 gives
  // 10, while -1 passes here and is raised to 1.
  if (found == nullptr || !is_truthy(*found)) return fallback;
  return stored_integer(*found).value_or(fallback);
}

// Absent gives `absent`, null gives an empty text. `empty_when_falsy` also empties values such as
// 0 or false, which would otherwise be shown in their text form.
std::string restored_text(const Json& saved, const char* name, const std::string& absent,
                          bool empty_when_falsy) {
  const Json* found = find_member(saved, name);
  if (found == nullptr) return absent;
  if (found->is_null() || (empty_when_falsy && !is_truthy(*found))) return "";
  return text_form(*found);
}

}  // namespace

VideoWindowValues restore_video_window_values(const Json& saved_member,
                                              const std::string& main_output_dir) {
  // A member of another type, such as a plain text, is read as an empty record, so the defaults
  // apply.
  const Json saved = saved_member.is_object() ? saved_member : Json::object();
  VideoWindowValues values;
  values.mode = restored_text(saved, "mode", std::string(label(WorkMode::text_to_video)), false);
  values.model = restored_text(saved, "model", "seedance-2.0-fast", false);
  values.aspect_ratio = restored_text(saved, "aspect_ratio", "16:9", false);
  values.duration = std::to_string(restored_number(saved, "duration", 8));
  values.resolution = restored_text(saved, "resolution", "720p", false);
  const Json* audio = find_member(saved, "audio");
  // An absent key means on; a stored falsy value, such as 0, means off.
  values.audio = audio == nullptr || is_truthy(*audio);
  // Limited after the fallback: 9 becomes 5, -3 becomes 1.
  values.concurrency =
      std::to_string(std::clamp<std::int64_t>(restored_number(saved, "concurrency", 1), 1, 5));
  values.image_dir = restored_text(saved, "image_dir", "", true);
  values.output_dir = restored_text(saved, "output_dir", main_output_dir, true);
  values.prompt_count =
      std::to_string(std::max<std::int64_t>(1, restored_number(saved, "prompt_count", 10)));
  values.prompts = restored_text(saved, "prompts", "", true);
  return values;
}

Json video_window_settings_record(const VideoWindowValues& values) {
  Json record = Json::object();
  record["mode"] = values.mode;
  record["model"] = strip(values.model);
  record["aspect_ratio"] = values.aspect_ratio;
  // The numbers are parsed while the record is still local, so a throw leaves no half-filled
  // record behind.
  record["duration"] = spin_box_integer(values.duration, "时长");
  record["resolution"] = values.resolution;
  record["audio"] = values.audio;
  record["concurrency"] = spin_box_integer(values.concurrency, "并发");
  record["image_dir"] = strip(values.image_dir);
  record["output_dir"] = strip(values.output_dir);
  record["prompt_count"] = spin_box_integer(values.prompt_count, "任务数量");
  record["prompts"] = values.prompts;
  return record;
}

}  // namespace velmar
