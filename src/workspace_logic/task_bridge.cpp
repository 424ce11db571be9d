/*
 * Turns one press of the task page's start button into a plan, without touching the page or the
 * window. Checks run first and return a refusal with no writes; then each chosen style is expanded
 * into prompt jobs. The job texts are edited in a fixed order: outfit, visible text, reference
 * rule, one-click preparation. Values for the window are filled in alongside, and the finished
 * prompts are copied out of the jobs last, so a new text edit must come before that copy.
 */
#include "workspace_logic/task_bridge.h"

#include <algorithm>

#include "base/path_text.h"
#include "base/text.h"

namespace velmar {
namespace fs = std::filesystem;
namespace {

const std::string kReferenceRule =
    "参考图使用规则：第1张图片是用户选择的固定参考图，第2张及后续图片是本次必须处理的目标原图。"
    "严格按用户提示词使用参考图，不得用第1张图的主体替代目标原图，也不得忽略目标原图。\n\n";

/// The selected style indices that lie in a list of `count` styles; the fallback is the
/// single style variable.
std::vector<int> chosen_indices(const TaskRunInputs& inputs, std::size_t count) {
  // Order and duplicates of the selection are kept. With 5 styles, a multi-selection of {9}
  // filters down to nothing and gives {style_var}, which is not range-checked here; the caller
  // does that.
  std::vector<int> picked =
      inputs.select_mode == "多选" ? inputs.selected_indices : std::vector<int>{inputs.style_var};
  std::erase_if(picked, [&](int i) { return i < 0 || static_cast<std::size_t>(i) >= count; });
  if (picked.empty()) picked = {inputs.style_var};
  return picked;
}

std::string outfit_prompt(const std::string& prompt, const std::string& outfit) {
  // The double-brace form must be replaced first because it contains the single-brace one; the
  // other way round would leave a stray pair of braces around the outfit.
  if (contains(prompt, "{{换装要求}}") || contains(prompt, "{换装要求}"))
    return replace_all(replace_all(prompt, "{{换装要求}}", outfit), "{换装要求}", outfit);
  return prompt + "\n\n本次换装要求：" + outfit + "。";
}

std::string text_rule(const std::string& text) {
  return "\n\n文字强制要求：最终成图中必须清晰、准确、完整地显示文字“" + text +
         "”。必须逐字保留用户输入的内容、大小写、数字、标点和顺序，不得改写、翻译、漏字、错字、"
         "重复字符、镜像或生成乱码；文字需要自然融入整体图案构图，并保持清晰可读。";
}

bool names_existing(const std::string& text) {
  // The error_code overload makes an unreadable path count as missing instead of throwing.
  std::error_code error;
  return fs::exists(path_from_text(text), error);
}

}  // namespace

Json prompt_job_record(const PromptJob& job) {
  Json record = Json::object();
  record["prompt"] = job.prompt;
  record["style_index"] = job.style_index;
  record["style_name"] = job.style_name;
  record["style_reference"] = job.style_reference;
  record["custom"] = job.custom;
  return record;
}

bool has_reference_images(const fs::path& folder) {
  static const std::vector<std::string> kSuffixes = {".jpg", ".jpeg", ".png", ".webp", ".bmp"};
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // An entry whose status can't be read is skipped, and the scan goes on because a successful
    // increment clears the error. A folder that can't be opened ends the loop at once and yields
    // false.
    if (!it->is_regular_file(error)) continue;
    const std::string suffix = to_lower(path_text(it->path().extension()));
    if (std::find(kSuffixes.begin(), kSuffixes.end(), suffix) != kSuffixes.end()) return true;
  }
  return false;
}

TaskRunPlan plan_task_run(const TaskRunInputs& in) {
  const auto refuse = [](std::string title, std::string text) {
    return TaskRunPlan{TaskRunRefusal{std::move(title), std::move(text)}, std::nullopt};
  };
  const std::string input_dir = strip(in.input_dir);
  if (input_dir.empty() || !names_existing(input_dir))
    return refuse("缺少图片文件夹", "请先选择有效的图片文件夹。");
  // Only blankness is checked, so an output folder that does not exist yet passes.
  if (in.storage_mode != "无文件夹" && strip(in.output_dir).empty())
    return refuse("缺少保存文件夹", "请先选择保存图片文件夹。");
  const catalog::EntryRow& category = task_category(in.entry);
  const std::string& key = category.key;
  const bool one_click = catalog::is_one_click_category(key);
  if (key == "smart_mockup" &&
      (strip(in.product_name).empty() ||
       (strip(in.product_length).empty() && strip(in.product_width).empty() &&
        strip(in.product_height).empty())))
    return refuse("缺少产品信息",
                  "POD产品一键套图必须填写产品名字；长、宽、高至少填写一项后才能开始生成。");
  const std::vector<StyleDefinition> styles = task_style_definitions(in.entry);
  const std::vector<int> indices = chosen_indices(in, styles.size());
  if (indices.size() > 1 && std::find(indices.begin(), indices.end(), 0) != indices.end())
    return refuse("入口选择冲突", "自定义入口不能和内置入口同时多选，请单独运行自定义入口。");
  // Testing the first index is enough: a list of several has passed the range filter, so only the
  // lone fallback can be outside. The later lookup of the last style relies on this.
  if (indices.front() < 0 || static_cast<std::size_t>(indices.front()) >= styles.size())
    return refuse("风格不存在", "所选风格不在当前玩法的风格列表中，请重新选择风格。");

  std::vector<PromptJob> jobs;
  for (const int index : indices) {
    StylePrompts style;
    try {
      // One style with too few prompts refuses the whole run, even when the other selected styles
      // have enough.
      style = prompts_for_task_style(in.entry, index, in.prompts);
    } catch (const PromptCountError& error) {
      return refuse("提示词数量不足",
                    std::string(error.what()) + "\n请补充提示词或调小“提示词数量”。");
    }
    const std::string reference =
        task_style_reference(in.entry, index, style.custom, in.asset_path);
    for (const std::string& prompt : style.prompts)
      jobs.push_back({prompt, index, style.style.name, reference, style.custom});
  }
  const StyleDefinition& last_style = styles[static_cast<std::size_t>(indices.back())];
  const bool custom_entry = indices.size() == 1 && !jobs.empty() && jobs.front().custom;
  if (jobs.empty()) return refuse("缺少提示词", "自定义模式需要填写提示词。");

  const std::string outfit = strip(in.pet_outfit_requirement);
  const std::string visible_text = strip(in.hot_element_text);
  for (PromptJob& job : jobs) {
    if (key == "pet_outfit" && !outfit.empty()) job.prompt = outfit_prompt(job.prompt, outfit);
    if (in.hot_element && !visible_text.empty()) job.prompt += text_rule(visible_text);
  }

  TaskRunPlan plan;
  // From here on the writes exist, so the reference-folder refusals below return them with
  // `complete` still false.
  TaskRunWrites& w = plan.writes.emplace();
  w.active_prompt_rule_entry = category.title;
  w.active_entry_category_key = key;
  w.custom_img2img_entry_active = custom_entry;
  w.custom_prompt_common_rule = custom_entry ? last_style.prompt : "";

  const std::string reference_dir = strip(in.reference_dir);
  w.optional_reference_enabled =
      in.entry.fixed->OPTIONAL_REFERENCE_CATEGORY_KEYS.contains(key) && !reference_dir.empty();
  if (w.optional_reference_enabled) {
    std::error_code error;
    if (!fs::is_directory(path_from_text(reference_dir), error)) {
      plan.refusal = {"参考图文件夹不存在",
                      "请选择有效的参考图文件夹，或清空该项后按无参考图生成。"};
      return plan;
    }
    if (!has_reference_images(path_from_text(reference_dir))) {
      plan.refusal = {"缺少参考图",
                      "参考图文件夹内没有可用图片；请放入图片，或清空该项后按无参考图生成。"};
      return plan;
    }
    // Prefixed before the one-click step, so the preparation function receives the text with the
    // rule already in it.
    for (PromptJob& job : jobs) job.prompt = kReferenceRule + job.prompt;
  }
  w.reference_dir = w.optional_reference_enabled ? reference_dir : "";

  if (one_click) {
    w.builtin_generation_mode = key == "detail_page" ? "标准商品模式" : "印花图模式";
    w.builtin_style = in.entry.playbook_name;
    w.builtin_framework = last_style.name;
    for (PromptJob& job : jobs)
      if (!job.custom && in.prepare_builtin_entry_prompt)
        job.prompt = in.prepare_builtin_entry_prompt(job.prompt, job.style_name);
  }

  std::string ref_mode = strip(in.ref_mode);
  if (ref_mode != "单参考图" && ref_mode != "多参考图") ref_mode = "单参考图";
  // A single job with a style picture takes precedence over the optional folder: `reference_dir`
  // becomes the picture's own folder and the optional flag is cleared. Several jobs keep the
  // manual mode even if they share a picture.
  if (jobs.size() == 1 && !jobs.front().style_reference.empty()) {
    w.tertiary_style_reference_path = jobs.front().style_reference;
    w.reference_dir = path_text(path_from_text(w.tertiary_style_reference_path).parent_path());
    w.prompt_source_mode = "参考图出图";
    w.optional_reference_enabled = false;
  } else {
    w.tertiary_style_reference_path.clear();
    w.prompt_source_mode = "手动10条提示词";
  }
  w.multi_style_selection_active = indices.size() > 1;
  if (w.multi_style_selection_active) w.tertiary_prompt_jobs = jobs;
  w.ref_mode = ref_mode;
  if (ref_mode == "单参考图") {
    w.max_refs = 1;
  } else {
    const std::optional<long long> value = read_count(in.max_refs_text);
    // Clamped while still a long long, so a huge number can't overflow the int: 12 gives 9, 1
    // gives 2, and unreadable text gives 3.
    w.max_refs = value ? static_cast<int>(std::clamp(*value, 2LL, 9LL)) : 3;
  }
  for (const PromptJob& job : jobs) w.prompt_values.push_back(job.prompt);
  w.prompt_text = join(w.prompt_values, "\n");
  // Moved only after the last read of `jobs`, which is empty or unspecified afterwards.
  w.jobs = std::move(jobs);
  w.complete = true;
  return plan;
}

}  // namespace velmar
