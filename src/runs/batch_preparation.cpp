/*
 * Turns the parsed options of a batch into its product groups, completes the planned tasks with
 * their reference images, and writes the opening lines of the run log. Groups are formed first and
 * then freed of unreadable images; the reference functions work later, on the tasks. Both insert
 * at the front of `refs`, but their conditions exclude each other, so a task gains at most one
 * reference from the pair. No state is kept between calls, and calling a reference function twice
 * would insert its image twice.
 */
#include "runs/batch_preparation.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "base/errors.h"
#include "base/path_text.h"
#include "images/upload.h"
#include "records/folder_listing.h"
#include "records/input_discovery.h"
#include "records/output_registry.h"
#include "settings/image_client_conversion.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

// The error-code overload makes a missing or unreachable path count as no file instead of
// throwing.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

void put_in_front(GenerationTask& task, const std::string& ref) {
  task.refs.insert(task.refs.begin(), ref);
}

}  // namespace

std::vector<ProductGroup> batch_product_groups(const BatchParams& params) {
  // Images that earlier runs saved beside the inputs are excluded in both branches, or they would
  // be taken as new products.
  const PathKeySet excluded = load_generated_output_registry(params.input_dir);
  if (params.root_images_only) {
    return build_groups_from_images(list_images(params.input_dir, &excluded), params.max_refs);
  }
  // With one reference per product in reference mode the configured group mode is not even read,
  // so it may be missing then.
  const std::string mode = params.reference_mode && params.max_refs == 1
                               ? std::string("每张图片一个产品")
                               : params.group_mode.get();
  return discover_product_groups(params.input_dir, mode, params.max_refs, &excluded);
}

std::vector<ProductGroup> readable_product_groups(std::vector<ProductGroup> groups,
                                                  RunEvents& events) {
  std::vector<std::string> skipped;
  std::vector<ProductGroup> kept;
  for (ProductGroup& group : groups) {
    std::vector<fs::path> images;
    for (fs::path& image : group.images) {
      // A refused image is not moved from, so its name can still be listed. An image that belongs
      // to two groups is listed twice.
      if (upload_header_readable(image)) {
        images.push_back(std::move(image));
      } else {
        skipped.push_back(display_path_text(image.filename()));
      }
    }
    // Also drops a group that came in without images, and writes no line for it.
    if (images.empty()) continue;
    group.images = std::move(images);
    kept.push_back(std::move(group));
  }
  if (skipped.empty()) return kept;
  std::string names;
  for (std::size_t i = 0; i < skipped.size() && i < SKIPPED_NAMES_SHOWN; ++i) {
    names += (i == 0 ? "" : "、") + skipped[i];
  }
  // The number is the total, not the remainder: 25 skipped files give ten names and then "等 25 张".
  if (skipped.size() > SKIPPED_NAMES_SHOWN) {
    names += " 等 " + std::to_string(skipped.size()) + " 张";
  }
  const std::string line = std::string(SKIPPED_UNREADABLE_LOG) + names;
  events.run_log_line(line);
  events.log_line(line);
  return kept;
}

void attach_prompt_jobs(std::vector<GenerationTask>& tasks, const BatchParams& params,
                        RunEvents& events) {
  const std::vector<PromptJobOptions>& jobs = params.prompt_jobs;
  if (jobs.empty()) return;
  // Stands in for tasks beyond the last job; it is declared outside the loop because `job` may
  // refer to it.
  const PromptJobOptions none;
  for (GenerationTask& task : tasks) {
    // Prompt indexes count from 1: index 3 takes job 2, and an index of 0 or less falls back to
    // job 0.
    const long long position = std::max<long long>(0, task.prompt_index - 1);
    const PromptJobOptions& job = position < static_cast<long long>(jobs.size())
                                      ? jobs[static_cast<std::size_t>(position)]
                                      : none;
    const fs::path reference = path_from_text(job.style_reference);
    const bool exists = is_regular(reference);
    task.style_name = job.style_name;
    // A style reference that is no regular file is left empty, and the task goes on without it.
    task.style_reference = exists ? path_text(reference) : std::string();
    task.multi_style_selection = true;
    // With the optional reference on, the path is only noted in `style_reference`; the place in
    // front is left to `attach_fixed_reference`.
    if (exists && !params.optional_reference) put_in_front(task, path_text(reference));
  }
  events.run_log_line("多选入口已启用：按选择顺序加载 " + std::to_string(jobs.size()) +
                      " 条独立提示词及各自参考配置。");
}

bool attach_fixed_reference(std::vector<GenerationTask>& tasks, const BatchParams& params,
                            RunEvents& events) {
  const bool has_jobs = !params.prompt_jobs.empty();
  // Prompt jobs without the optional reference end here too, since `attach_prompt_jobs` has
  // already put their own references in front.
  if (!params.reference_mode || (!params.optional_reference && has_jobs)) {
    events.run_log_line("纯净直连模式：不加载固定参考图、入口缩略图或任何隐藏垫图。");
    return true;
  }
  const fs::path& function_reference = params.style_reference;
  fs::path fixed;
  std::string source;
  // An explicit choice that is not a regular file falls through to the first image of the
  // reference folder.
  if (params.explicit_reference && is_regular(function_reference)) {
    fixed = function_reference;
    source = "用户明确选择的功能参考图";
  } else {
    const std::vector<fs::path> references = list_images(params.reference_dir);
    if (references.empty()) {
      events.run_log_line("参考图文件夹内没有可用图片。");
      events.notice(NoticeKind::warning, "缺少参考图", "参考图文件夹内没有可用图片。");
      // Returns before any task is changed.
      return false;
    }
    fixed = references.front();
    source =
        params.optional_reference ? "用户选择的可选参考图文件夹" : "用户明确选择的参考图文件夹";
  }
  for (GenerationTask& task : tasks) put_in_front(task, path_text(fixed));
  events.run_log_line("参考图功能已启用：固定使用 " + display_path_text(fixed.filename()) + "（" +
                      source + "），与目标文件夹内每张原图逐一组合。");
  return true;
}

void write_start_messages(const BatchParams& params, RunEvents& events) {
  const StartLogOptions& log = params.start_log;
  events.run_log_line("输出语言：" + log.output_language + "（严格单语言）。");
  events.run_log_line("目标图片尺寸：" + log.size + "。");
  events.run_log_line("失败任务会写入本文件并继续进入重试队列。");
  const Labeled<PromptSource>& source = params.prompt_source;
  // The choice is recognised by its parsed value or by the text of the older label.
  if (source.is(PromptSource::one_click) || source.text == LEGACY_ONE_CLICK_LABEL) {
    events.run_log_line("一键出图：" + log.builtin_generation_mode + " / " + log.builtin_style +
                        " / " + log.builtin_prompt_kind + "，自动使用 " +
                        std::to_string(params.prompts.size()) + " 条提示词。");
  }
}

void write_batch_messages(const BatchParams& params, const std::vector<GenerationTask>& all_tasks,
                          RunEvents& events) {
  // Tasks of one group share its index, so the set counts groups: two groups with three prompts
  // each give 2 out of 6 tasks.
  std::set<long long> groups;
  for (const GenerationTask& task : all_tasks) groups.insert(task.group_index);
  const std::string group_count = std::to_string(groups.size());
  const std::string prompt_count = std::to_string(params.prompts.size());
  const std::string total = std::to_string(all_tasks.size());
  if (params.prompt_mode == label(PromptMode::in_order)) {
    events.run_log_line("开始批量生成：" + group_count + " 组产品，按顺序分配 " + prompt_count +
                        " 条提示词，共 " + total + " 张。");
  } else {
    events.run_log_line("开始批量生成：" + group_count + " 组产品，每组 " + prompt_count +
                        " 张，共 " + total + " 张。");
  }
  const std::string concurrency = std::to_string(params.concurrency);
  events.run_log_line("当前并发任务数：" + concurrency + "。");
  if (params.concurrency > 1) {
    events.run_log_line("已开启并发：会同时提交最多 " + concurrency + " 个生成请求。");
  }
}

ImageClientSettings batch_client_settings(const BatchParams& params,
                                          std::function<void(const std::string&)> run_log,
                                          Clock* clock) {
  // The conversion comes first, so a missing client key throws before the callback is moved.
  // `clock` is kept as a plain pointer and must outlive the client's use of it.
  ImageClientSettings client = image_client_settings(params.client);
  client.log_callback = std::move(run_log);
  client.clock = clock;
  return client;
}

}  // namespace velmar::runs
