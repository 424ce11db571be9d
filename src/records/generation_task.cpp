/*
 * Converts a generation task to its stored record and back. The two functions must name the same
 * keys, as a key changed in only one of them would read back as its default. The output paths take
 * no part in either direction.
 */
#include "records/generation_task.h"

#include "base/values.h"

namespace velmar {

Json generation_task_json(const GenerationTask& task) {
  // Starting from an explicit array makes a task without references store [] and not null.
  Json refs = Json::array();
  for (const std::string& ref : task.refs) refs.push_back(ref);
  Json record = Json::object();
  record["group_index"] = task.group_index;
  record["group_total"] = task.group_total;
  record["refs"] = std::move(refs);
  record["base_name"] = task.base_name;
  record["prompt_index"] = task.prompt_index;
  record["prompt_total"] = task.prompt_total;
  record["base_prompt"] = task.base_prompt;
  record["style_name"] = task.style_name;
  record["style_reference"] = task.style_reference;
  record["multi_style_selection"] = task.multi_style_selection;
  record["resume_key"] = task.resume_key;
  return record;
}

GenerationTask generation_task_from_json(const Json& record) {
  // Fields that are not read below, such as the output paths, keep the defaults of a fresh task.
  GenerationTask task;
  task.group_index = get_int(record, "group_index", 0);
  task.group_total = get_int(record, "group_total", 0);
  // The list check keeps a lone text such as "a.jpg" from being taken as a reference.
  if (const Json* refs = find_member(record, "refs"); refs != nullptr && refs->is_array()) {
    for (const Json& ref : *refs) task.refs.push_back(text_form(ref));
  }
  task.base_name = get_text(record, "base_name", "");
  task.prompt_index = get_int(record, "prompt_index", 0);
  task.prompt_total = get_int(record, "prompt_total", 0);
  task.base_prompt = get_text(record, "base_prompt", "");
  task.style_name = get_text(record, "style_name", "");
  task.style_reference = get_text(record, "style_reference", "");
  task.multi_style_selection = get_bool(record, "multi_style_selection", false);
  task.resume_key = get_text(record, "resume_key", "");
  return task;
}

}  // namespace velmar
