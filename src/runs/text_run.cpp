#include "runs/text_run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <system_error>
#include <utility>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/task_pool.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "images/format.h"
#include "images/resize.h"
#include "prompts/canvas.h"
#include "prompts/parameters.h"
#include "records/builtin_services.h"
#include "records/failures.h"
#include "records/settings_file.h"
#include "runs/failure_classes.h"
#include "runs/task_body.h"
#include "settings/image_client_conversion.h"
#include "settings/run_options_parse.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

long long current_failure_threshold() { return builtin_services()->fallback_failure_threshold; }

std::atomic<int>& runs_in_flight() {
  static std::atomic<int> count{0};
  return count;
}

/// Counts one run body while it lives.
struct InFlight {
  InFlight() { ++runs_in_flight(); }
  ~InFlight() { --runs_in_flight(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

/// The window line of prompt `index` whose accepted task gave no image, naming `task_id` (""
/// when the request never learnt it).
std::string kept_prompt_window_line(int index, const std::string& task_id) {
  const std::string prefix = "文生图第 " + std::to_string(index) + " 条未出图：";
  if (task_id.empty()) return prefix + "任务可能已被服务端受理，不再重新提交";
  return prefix + "已受理的任务不再重新提交，task_id=" + task_id;
}

/// Raises `failure`, the failure of a prompt whose task the service accepted as `task_id` ("" when
/// it accepted none), as the run is to take it: the service's own word on the task (failed, gone,
/// a content refusal), a finished result, the failure limit and a failed save go on as they are;
/// a kept task learns its id; every other failure keeps the task at the service, since a new
/// request cannot cure it and would be paid for again.
[[noreturn]] void rethrow_after_acceptance(const std::exception_ptr& failure,
                                           const std::string& task_id, const StopEvent& stop) {
  if (task_id.empty() || stop.is_set()) std::rethrow_exception(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const TaskKeptAtService&) {
    rethrow_naming_kept_task(std::current_exception(), task_id);
  } catch (const CompletedResultPending&) {
    throw;
  } catch (const PrimaryRouteFailureLimitReached&) {
    throw;
  } catch (const ContentSafetyRejected&) {
    throw;
  } catch (const ContinuedTaskGone&) {
    throw;
  } catch (const GeneratedImageSaveError&) {
    throw;
  } catch (const std::exception& error) {
    const bool service_said_failed = any_in_error_chain(error, [](const std::exception& link) {
      return dynamic_cast<const TaskFailedAtService*>(&link) != nullptr;
    });
    if (service_said_failed || is_content_safety_error(error)) throw;
    throw TaskKeptAtService(error.what(), task_id, std::current_exception());
  }
}

/// One prompt of the run: its index (from 1) and text.
struct Prompt {
  int index = 0;
  std::string text;
};

/// The run body's state and its request of one prompt.
class TextRun {
 public:
  TextRun(const TextRunRequest& request, const TextRunDeps& deps)
      : request_(request),
        deps_(deps),
        events_(*deps.events),
        clock_(*deps.clock),
        stop_(*request.stop_event) {}

  void set_up();
  void run_rounds();
  void finish_log();
  /// Says how the run ended and how many prompts are left without an image.
  void report_end(RunEnd how);
  /// How a run that came to its end without a failure ended.
  RunEnd how_it_ended() const {
    return !stop_.is_set()        ? RunEnd::finished
           : stopped_by_breaker_ ? RunEnd::stopped_by_program
                                 : RunEnd::stopped_by_user;
  }

 private:
  fs::path run_one(const Prompt& prompt);
  /// Asks for the image and saves it; `task_id` learns the id of the task the service accepts.
  fs::path generate_and_save(const Prompt& prompt, std::string& task_id);
  std::string generate(const std::string& prompt, const ImageCallHooks& hooks);
  void handle(const Prompt& prompt, const PoolCompletion& done, const fs::path& path,
              bool content_phase);
  void handle_content(const Prompt& prompt, const std::string& error, bool content_phase);
  void count_done();
  /// Ends a prompt whose task the service accepted but whose image did not come (still
  /// unfinished at the poll's time limit, a poll refused or answered gone, or any failure on
  /// this side after the acceptance) with `run_line`: it is never sent again, and the window
  /// log names its task.
  void end_accepted_prompt(const Prompt& prompt, const std::string& task_id,
                           const std::string& run_line);

  const TextRunRequest& request_;
  const TextRunDeps& deps_;
  RunEvents& events_;
  Clock& clock_;
  StopEvent& stop_;
  std::unique_ptr<ImageGenerator> generator_;
  long long concurrency_ = 5;
  long long done_ = 0;
  /// Prompts whose image was saved: the bar's value.
  long long saved_ = 0;
  /// Set when the run stopped itself at the primary route's failure limit.
  bool stopped_by_breaker_ = false;
  int round_no_ = 0;
  std::vector<Prompt> pending_;
  std::vector<Prompt> content_pending_;
  std::map<int, int> content_retry_counts_;
  std::map<int, int> ordinary_failure_counts_;
  std::vector<int> announced_;
};

void TextRun::set_up() {
  const TextRunOptions& options = request_.options;
  const std::shared_ptr<const BuiltinServices> services = builtin_services();
  ImageClientOptions client_options = options.client;
  client_options.connection = {.provider = std::string(BUILTIN_PROVIDER),
                               .api_key = services->builtin_api_key,
                               .base_url = services->builtin_generation_url,
                               .model = services->builtin_model};
  client_options.format = request_.plan.selected_format;
  client_options.background = request_.plan.background_mode;
  ImageClientSettings client = image_client_settings(client_options);
  std::shared_ptr<RunEvents> events = deps_.events;
  client.log_callback = [events](const std::string& line) { events->run_log_line(line); };
  client.clock = &clock_;
  generator_ = deps_.make_generator(client);

  concurrency_ = options.concurrency.get();
  for (std::size_t i = 0; i < request_.plan.prompts.size(); ++i) {
    pending_.push_back(Prompt{static_cast<int>(i + 1), request_.plan.prompts[i]});
  }
}

std::string TextRun::generate(const std::string& prompt, const ImageCallHooks& hooks) {
  return generate_mapping_resets([&] { return generator_->generate_from_text(prompt, hooks); });
}

fs::path TextRun::run_one(const Prompt& prompt) {
  while (deps_.control->pause_flag() && !stop_.is_set()) clock_.sleep(0.2, &stop_);
  if (stop_.is_set()) throw TaskStopped();
  // Written by the acceptance hook on this thread.
  std::string task_id;
  try {
    return generate_and_save(prompt, task_id);
  } catch (...) {
    rethrow_after_acceptance(std::current_exception(), task_id, stop_);
  }
}

fs::path TextRun::generate_and_save(const Prompt& prompt, std::string& task_id) {
  const TextRunOptions& options = request_.options;
  const std::string& size = options.size;
  const std::string final_prompt = apply_generation_parameter_instructions(
      apply_canvas_size_instruction(prompt.text, size), options.parameters);
  ImageCallHooks hooks;
  hooks.accepted = [&task_id](const AcceptedTask& accepted) { task_id = accepted.task_id; };
  std::string data = generate(final_prompt, hooks);
  const TextRunPlan& plan = request_.plan;
  const std::string actual_format =
      effective_image_output_format(plan.selected_format, plan.background_mode, data);
  data = resize_generated_image_bytes(data, size, actual_format);
  const auto slot = static_cast<std::size_t>(prompt.index - 1);
  const fs::path wanted =
      actual_format == "png" ? plan.png_output_paths[slot] : plan.output_paths[slot];
  RunEvents& events = events_;
  const fs::path saved = save_new_output_bytes(
      wanted, data, *request_.lease,
      [&events](const fs::path& reserved, const fs::path& used) {
        events.run_log_line("输出文件名已被占用：" + display_path_text(reserved.filename()) +
                            "，改存为：" + display_path_text(used.filename()));
      },
      3, clock_);
  request_.lease->release(plan.output_paths[slot]);
  request_.lease->release(plan.png_output_paths[slot]);
  request_.lease->release(saved);
  events_.preview_ready(saved);
  return saved;
}

void TextRun::count_done() { ++done_; }

void TextRun::end_accepted_prompt(const Prompt& prompt, const std::string& task_id,
                                  const std::string& run_line) {
  count_done();
  events_.run_log_line(run_line);
  events_.log_line(kept_prompt_window_line(prompt.index, task_id));
}

void TextRun::handle_content(const Prompt& prompt, const std::string& error, bool content_phase) {
  const std::string i = std::to_string(prompt.index);
  ordinary_failure_counts_[prompt.index] = 0;
  if (!content_phase) {
    content_retry_counts_.try_emplace(prompt.index, 0);
    content_pending_.push_back(prompt);
    events_.run_log_line("文生图第 " + i +
                         " 条被平台内容政策拒绝；已暂存，其他任务跑完后重试 3 轮：" + error);
    return;
  }
  const int k = ++content_retry_counts_[prompt.index];
  if (k >= 3) {
    count_done();
    events_.run_log_line("文生图第 " + i + " 条内容政策拒绝重试已达 3 轮，后续不再提交：" + error);
  } else {
    content_pending_.push_back(prompt);
    events_.run_log_line("文生图第 " + i + " 条内容政策重试第 " + std::to_string(k) +
                         "/3 轮仍被拒绝，留待下一轮：" + error);
  }
}

void TextRun::handle(const Prompt& prompt, const PoolCompletion& done, const fs::path& path,
                     bool content_phase) {
  const std::string i = std::to_string(prompt.index);
  if (done.ran && !done.error) {
    count_done();
    ++saved_;
    // The bar counts images: a prompt that ends without one leaves it where it is.
    events_.progress(std::nullopt, saved_);
    const std::string name = display_path_text(path.filename());
    events_.log_line("完成：" + name);
    events_.run_log_line("成功：" + name);
    return;
  }
  const std::exception_ptr failure =
      done.error ? done.error : std::make_exception_ptr(TaskStopped());
  const std::string error = exception_message(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const ContentSafetyRejected&) {
    handle_content(prompt, error, content_phase);
  } catch (const PrimaryRouteFailureLimitReached&) {
    count_done();
    const long long threshold =
        deps_.failure_threshold ? deps_.failure_threshold() : current_failure_threshold();
    const std::string line = "1K主线路已连续失败 " + std::to_string(threshold) +
                             " 次，已停止本批后续测试，所有图片规格均只使用一条线路：" + error;
    // The run stops itself: the window says why, once. The prompts sent with the failure
    // that stopped it fail on the limit too, and a run the user stopped keeps its own end.
    if (!stop_.is_set()) {
      stopped_by_breaker_ = true;
      stop_.set();
      events_.log_line(line);
    }
    events_.run_log_line(line);
  } catch (const CompletedResultPending& pending) {
    count_done();
    std::string line =
        "文生图第 " + i +
        " 条已在服务端生成成功，但本机暂未能下载；已记录为待下载，停止重复提交。task_id=" +
        pending.task_id();
    if (!pending.result_url().empty()) line += "，result_url=" + pending.result_url();
    events_.run_log_line(line);
  } catch (const GeneratedImageSaveError&) {
    count_done();
    events_.run_log_line("文生图第 " + i + " 条：" + error);
  } catch (const ChargedConnectionReset& reset) {
    end_accepted_prompt(
        prompt, reset.task_id(),
        "文生图第 " + i + " 条发生10054连接中断；已保留原任务，停止重复提交：" + error);
  } catch (const TaskKeptAtService& kept) {
    end_accepted_prompt(prompt, kept.task_id(),
                        "文生图第 " + i +
                            " 条的任务已被服务端受理但未取回结果；已保留原任务，停止重复提交：" +
                            error);
  } catch (const ContinuedTaskGone& gone) {
    // Once accepted, a prompt is never sent again, not even when its task is gone: the run
    // keeps no record that would let a later look tell whether it was charged.
    end_accepted_prompt(prompt, gone.task_id(),
                        "文生图第 " + i + " 条的任务已被服务端受理，但服务端答复任务已不存在；" +
                            "停止重复提交：" + error);
  } catch (const std::exception& general) {
    if (stop_.is_set()) {
      events_.run_log_line("文生图第 " + i + " 条未完成；任务已停止，不再重试：" + error);
    } else if (is_content_safety_error(general)) {
      handle_content(prompt, error, content_phase);
    } else {
      const int n = ++ordinary_failure_counts_[prompt.index];
      if (n <= 5) {
        (content_phase ? content_pending_ : pending_).push_back(prompt);
        events_.run_log_line("文生图第 " + i + " 条普通故障未返图；准备第 " + std::to_string(n) +
                             "/5 次重试：" + error);
      } else {
        count_done();
        events_.run_log_line("文生图第 " + i +
                             " 条普通故障已完成 5 次重试仍未返图，后续不再提交：" + error);
      }
    }
  } catch (...) {
    events_.run_log_line("文生图第 " + i + " 条未完成：未知错误");
  }
}

void TextRun::run_rounds() {
  while ((!pending_.empty() || !content_pending_.empty()) && !stop_.is_set()) {
    ++round_no_;
    const bool content_phase = pending_.empty();
    std::vector<Prompt> current;
    if (content_phase) {
      current = std::exchange(content_pending_, {});
      int smallest = content_retry_counts_[current.front().index];
      for (const Prompt& prompt : current) {
        smallest = std::min(smallest, content_retry_counts_[prompt.index]);
      }
      events_.run_log_line("文生图内容政策拒绝任务重试第 " + std::to_string(smallest + 1) +
                           "/3 轮：处理 " + std::to_string(current.size()) + " 条提示词。");
    } else {
      current = std::exchange(pending_, {});
      events_.run_log_line("文生图第 " + std::to_string(round_no_) + " 轮：处理 " +
                           std::to_string(current.size()) + " 条提示词。");
    }
    {
      TaskPool pool(static_cast<int>(concurrency_), std::string(label(WorkMode::text_to_image)));
      // The saved path of each request, written by its pool thread before it finishes.
      std::vector<fs::path> paths(current.size());
      std::vector<std::uint64_t> tickets;
      for (std::size_t k = 0; k < current.size(); ++k) {
        const Prompt& prompt = current[k];
        if (std::find(announced_.begin(), announced_.end(), prompt.index) == announced_.end()) {
          announced_.push_back(prompt.index);
          events_.log_line("发送任务：文生图第 " + std::to_string(prompt.index) + " 条");
        }
        tickets.push_back(pool.submit([this, &paths, k, prompt] { paths[k] = run_one(prompt); }));
      }
      for (std::size_t k = 0; k < current.size(); ++k) {
        while (!pool.finished(tickets[k])) pool.wait_first(clock_, 1.0);
        handle(current[k], *pool.completion(tickets[k]), paths[k], content_phase);
      }
      pool.shutdown();
    }
    if ((!pending_.empty() || !content_pending_.empty()) && !stop_.is_set()) {
      clock_.sleep(text_round_pause(round_no_), &stop_);
    }
  }
}

void TextRun::report_end(RunEnd how) {
  const auto total = static_cast<long long>(request_.plan.prompts.size());
  // The bar ends at the share of prompts with an image: never full while prompts are left.
  events_.progress(total, saved_);
  // A text run keeps no record: nothing continues what it left.
  tell_run_end(*deps_.control, events_, request_.stop_event, how, total - saved_, false);
}

void TextRun::finish_log() {
  report_end(how_it_ended());
  if (stop_.is_set()) {
    events_.run_log_line("文生图任务已停止。");
    return;
  }
  const long long unsaved = static_cast<long long>(request_.plan.prompts.size()) - saved_;
  if (unsaved <= 0) {
    events_.run_log_line("文生图任务全部完成。");
    return;
  }
  const std::string left = std::to_string(unsaved) + " 条提示词未能出图";
  events_.run_log_line("文生图任务结束：" + left + "。");
  // The window log, which has none of the failures, says how many prompts gave no image.
  events_.log_line("文生图任务结束：" + left + "，原因见运行日志。");
}

}  // namespace

std::string text_image_name(long long index, std::string_view ext) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05lld", index);
  return "text2image_" + std::string(digits) + "." + std::string(ext);
}

double text_round_pause(int round_no) { return std::min(30.0, std::max(2.0, 2.0 * round_no)); }

std::optional<StartRefusal> text_start_refusal(const TextRunOptions& options,
                                               const TextStartInput& input,
                                               std::vector<std::string>& prompts) {
  if (input.paragraphs.empty()) {
    return StartRefusal{NoticeKind::warning, "缺少提示词",
                        "请在顶部文生图提示词框中输入至少一个段落。"};
  }
  std::int64_t limit = 0;
  try {
    limit = input.prompt_count ? input.prompt_count() : 1;
  } catch (const std::exception&) {
    return StartRefusal{NoticeKind::warning, "数量错误", "提示词数量必须是正整数。"};
  }
  limit = std::max<std::int64_t>(1, limit);
  prompts.assign(
      input.paragraphs.begin(),
      input.paragraphs.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                     input.paragraphs.size(), static_cast<std::size_t>(limit))));
  if (options.output_dir.empty()) {
    return StartRefusal{NoticeKind::warning, "输出错误", "请选择输出文件夹。"};
  }
  return std::nullopt;
}

TextRunPlan reserve_text_outputs(const TextRunOptions& options, std::vector<std::string> prompts,
                                 OutputNameLease& lease) {
  TextRunPlan plan;
  plan.prompts = std::move(prompts);
  plan.output_dir = path_from_text(options.output_dir);
  plan.selected_format = options.selected_format;
  plan.background_mode = options.background_mode;
  const std::string initial = normalize_image_background(plan.background_mode) == "transparent"
                                  ? std::string("png")
                                  : plan.selected_format;
  const std::string ext = ui_format_to_api_and_ext(initial).second;
  const auto count = static_cast<long long>(plan.prompts.size());
  for (long long i = 1; i <= count; ++i) {
    plan.output_paths.push_back(
        lease.reserve(plan.output_dir / path_from_text(text_image_name(i, ext))));
  }
  for (long long i = 1; i <= count; ++i) {
    const fs::path& main = plan.output_paths[static_cast<std::size_t>(i - 1)];
    if (to_lower(path_text(main.extension())) == ".png") {
      plan.png_output_paths.push_back(main);
    } else {
      plan.png_output_paths.push_back(
          lease.reserve(plan.output_dir / path_from_text(text_image_name(i, "png"))));
    }
  }
  return plan;
}

int text_runs_in_flight() { return runs_in_flight().load(); }

bool wait_for_text_runs(Clock& clock, double seconds) {
  const double end = clock.monotonic() + seconds;
  while (runs_in_flight().load() > 0) {
    if (clock.monotonic() >= end) return false;
    clock.sleep(0.05);
  }
  return true;
}

void run_text_generation(const TextRunRequest& request, const TextRunDeps& deps) {
  const InFlight counted;
  std::exception_ptr failure;
  TextRun run(request, deps);
  try {
    run.set_up();
    run.run_rounds();
    run.finish_log();
  } catch (...) {
    failure = std::current_exception();
    try {
      run.report_end(RunEnd::failed);
      deps.events->run_log_line("文生图任务异常：" + failure_text(failure));
    } catch (...) {
    }
  }
  const bool owns_slot = deps.control->end_run(request.run_id);
  deps.events->run_ended(owns_slot);
  if (failure) std::rethrow_exception(failure);
}

TextStart start_text_generation(Settings settings, const TextStartInput& input,
                                const TextRunDeps& deps) {
  TextRunOptions options = parse_text_run_options(settings);
  std::vector<std::string> prompts;
  if (std::optional<StartRefusal> refusal = text_start_refusal(options, input, prompts)) {
    return TextStart{std::move(refusal), 0, 0, nullptr};
  }
  const fs::path output = path_from_text(options.output_dir);
  std::error_code error;
  fs::create_directories(output, error);
  if (error) {
    throw Error("无法创建输出文件夹：" + display_path_text(output) + "（" + error.message() + "）");
  }
  save_settings(settings);
  auto lease = std::make_shared<OutputNameLease>(*deps.output_names);
  TextRunPlan plan = reserve_text_outputs(options, std::move(prompts), *lease);
  const auto image_count = static_cast<long long>(plan.prompts.size());
  // The run log first, so that every later step of the run has it.
  deps.events->begin_run_log(label(WorkMode::text_to_image));
  const RunTicket ticket = deps.control->begin_run();
  TextRunRequest request{std::move(options), std::move(plan), ticket.stop_event, ticket.run_id,
                         std::move(lease)};
  std::shared_ptr<WorkerLiveness> worker = start_run_thread(
      *deps.control, [request = std::move(request), deps] { run_text_generation(request, deps); });
  return TextStart{std::nullopt, ticket.run_id, image_count, std::move(worker)};
}

}  // namespace velmar::runs
