/*
 * Runs the start and query commands up to the hand-over to a worker thread. Both follow one path:
 * look at the worker slot, collect the window's settings, parse them into options, check them in a
 * fixed order, then start the worker for the provider's route. A start refusal is returned, a
 * query refusal is logged. Past the checks, the worker gets its own options and environment and
 * shares the `BatchWorkerLink` through which it reports.
 */
#include "batch_mode/commands.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "base/path_text.h"
#include "base/values.h"
#include "batch_mode/batch_route.h"
#include "batch_mode/gemini_query.h"
#include "batch_mode/gemini_submit.h"
#include "batch_mode/job_files.h"
#include "batch_mode/openai_query.h"
#include "batch_mode/openai_submit.h"
#include "prompts/sources.h"
#include "settings/batch_options_parse.h"

namespace velmar::batch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view UNSUPPORTED_TEXT = "当前半价省钱模式仅支持 Gemini、OpenAI 和兼容接口。";

// The `error_code` overload turns a failed look-up into false instead of an exception. An existing
// plain file passes too, since just existence is asked.
bool names_an_entry(const std::string& text) {
  if (text.empty()) return false;
  std::error_code error;
  return fs::exists(path_from_text(text), error);
}

}  // namespace

std::optional<BatchRefusal> batch_start_refusal(const BatchRunOptions& options,
                                                const std::vector<std::string>& prompts) {
  // An absent provider becomes empty text, which has no route and is refused like an unknown
  // label.
  const std::string provider = options.connection.provider.value_or("");
  if (!batch_route_of_provider(provider)) {
    return BatchRefusal{"半价模式暂不支持", std::string(UNSUPPORTED_TEXT)};
  }
  if (!options.checks.api_key_filled) {
    return BatchRefusal{"缺少API Key", "请先填写 " + provider + " API Key。"};
  }
  if (!names_an_entry(options.checks.input_dir)) {
    return BatchRefusal{"输入错误", "输入文件夹不存在。"};
  }
  if (options.checks.output_dir.empty()) {
    return BatchRefusal{"输出错误", "请选择输出文件夹。"};
  }
  if (prompts.empty()) {
    if (options.prompt_source.is(PromptSource::manual)) {
      return BatchRefusal{"缺少提示词", "请先填写至少 1 条图片提示词。"};
    }
    return BatchRefusal{"缺少内置提示词",
                        "当前内置提示词组合没有生成出可用提示词，请检查一键出图选项。"};
  }
  return std::nullopt;
}

std::optional<BatchRefusal> start_batch_job(BatchModeHost& host,
                                            const StartTextGeneration& start_text,
                                            const BatchEnvironment& environment) {
  // Tested before the settings are collected, so a busy slot leaves the window's record unread.
  if (host.worker().alive()) return std::nullopt;
  const Settings settings = host.collect_settings();
  BatchRunOptions options = parse_batch_run_options(settings);
  // Branches off before the batch checks, because text-to-image may use a provider that has no
  // batch route.
  if (options.work_mode.is(WorkMode::text_to_image)) {
    start_text(settings);
    return std::nullopt;
  }
  if (std::optional<BatchRefusal> refusal =
          batch_start_refusal(options, resolve_prompts(options.prompt_sources))) {
    return refusal;
  }
  make_folder(path_from_text(options.output_dir.value_or("")));
  host.save_settings(settings);

  host.set_button_state(BatchButton::start, ButtonState::disabled);
  host.set_button_state(BatchButton::query, ButtonState::normal);
  host.set_button_state(BatchButton::stop, ButtonState::normal);
  host.clear_stop_flag();
  // Holds a value here: `batch_start_refusal` has returned for a provider without a route. It is
  // read before `options` is moved into the worker.
  const BatchRoute route = *batch_route_of_provider(options.connection.provider.value_or(""));
  std::shared_ptr<BatchWorkerLink> link = host.worker_link();
  // The closure owns its options, a copy of the environment and a share of the link, as this
  // function returns while the thread may still run.
  host.worker().start("batch_submit", [route, options = std::move(options), link, environment] {
    if (route == BatchRoute::gemini) {
      _run_gemini_batch_submit(options, *link, environment);
    } else {
      _run_openai_batch_submit(options, *link, environment);
    }
  });
  return std::nullopt;
}

void query_batch_result_now(BatchModeHost& host, const BatchEnvironment& environment) {
  // Needed before the first check, as refusals are written through it.
  std::shared_ptr<BatchWorkerLink> link = host.worker_link();
  if (host.worker().alive()) {
    link->log(QUERY_WHILE_RUNNING_TEXT);
    return;
  }
  BatchRunOptions options = parse_batch_run_options(host.collect_settings());
  const std::string provider = options.connection.provider.value_or("");
  const std::optional<BatchRoute> route = batch_route_of_provider(provider);
  if (!route) {
    link->log(std::string(QUERY_FAILED_PREFIX) + std::string(UNSUPPORTED_TEXT));
    return;
  }
  if (!options.checks.api_key_filled) {
    link->log(std::string(QUERY_FAILED_PREFIX) + "缺少 " + provider + " API Key。");
    return;
  }
  const std::string output_dir = options.checks.output_dir;
  if (output_dir.empty()) {
    link->log(std::string(QUERY_FAILED_PREFIX) + "请先选择输出文件夹。");
    return;
  }
  const std::optional<fs::path> job_file =
      _latest_batch_job_file(host.job_memory(), parse_last_batch_job_file(host.app_settings()),
                             path_from_text(output_dir));
  if (!job_file) {
    link->log(std::string(QUERY_FAILED_PREFIX) +
              "没有找到本次提交的任务。请先使用半价省钱模式提交任务。");
    link->log("提示：提交成功后软件会自动记录任务，后续直接点“查询结果”即可。");
    return;
  }
  link->log("准备查询最近的任务文件：" + display_path_text(*job_file));
  // Every refusal has returned by now, so the button is disabled just when a query worker follows.
  host.set_button_state(BatchButton::query, ButtonState::disabled);
  host.worker().start("batch_query", [route = *route, path = *job_file,
                                      options = std::move(options), link, environment] {
    if (route == BatchRoute::gemini) {
      _query_gemini_batch_result(path, options, *link, environment);
    } else {
      _query_openai_batch_result(path, options, *link, environment);
    }
  });
}

void query_batch_result_dialog(BatchModeHost& host, const BatchEnvironment& environment) {
  query_batch_result_now(host, environment);
}

}  // namespace velmar::batch
