/*
 * Turns the fixed values of a run into a job list and carries the jobs out one after another. Each
 * job passes through reference upload, prompt, length check, name reservation and request body,
 * then enters a retry loop that edits that same body between attempts. A failing job throws, is
 * counted and logged, and the next one follows; an error outside the jobs ends the loop but still
 * leads to the closing report. Upload cache and counts are shared by the jobs, while links, paths
 * and binding lists belong to one job.
 */
#include "video/run_worker.h"

#include <cstdio>

#include "base/text.h"
#include "image_client/errors.h"
#include "records/file_names.h"
#include "records/reserved_output_names.h"
#include "video/failures.h"
#include "video/models.h"
#include "video/payloads.h"
#include "video/product_groups.h"
#include "video/prompt_writer.h"
#include "video/reference_images.h"
#include "video/review_rewrite.h"
#include "video/task_protocol.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVideoSuffix = "-video.mp4";
/// Room kept in a file name for "_<n>" (up to _99999) and ".<thread id>.part".
constexpr std::size_t kNameRoom = 6 + 1 + 20 + 5;

// Pads to at least five digits so that names sort in job order: 7 becomes "00007". A larger number
// simply grows wider, and the buffer holds the longest size_t.
std::string numbered(const std::string& head, std::size_t n) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05zu", n);
  return head + digits;
}

// The name's own text, for the list sent to the service; lines for people use shown_file instead.
std::string file_name(const fs::path& path) { return path_text(path.filename()); }

/// A file's name as a line for people shows it.
std::string shown_file(const fs::path& path) { return display_path_text(path.filename()); }

/// A job's product name as a line for people shows it.
std::string shown(const VideoJob& job) { return display_name_text(job.prefix); }

/// The state of one job between its steps.
struct JobState {
  // Links and paths are filled together by upload and must stay in the same order, because the
  // binding list numbers the paths while the service receives the links.
  std::vector<std::string> video_uris;
  std::vector<fs::path> reference_paths;
  int max_video_refs = 0;
  /// The binding list as the service gets it (the names' own text).
  std::string binding_list;
  /// The binding list as lines for people show it (the names through the display conversion).
  std::string shown_binding_list;
};

/// The line that binds the references to their names, ahead of the prompt.
std::string binding_line(const std::string& list) {
  return "参考图绑定（严格按上传顺序和原文件名识别用途，不得互换）：" + list + "。\n";
}

/// `prompt` as lines for people show it: the binding list it carries, if any, with the names
/// through the display conversion (the prompt sent keeps the names' own text).
std::string shown_prompt_text(const JobState& state, const std::string& prompt) {
  // Text jobs have no list, so there is nothing to swap. If a rewrite has altered the list inside
  // the prompt, no match is found and the prompt is shown as it stands.
  if (state.binding_list.empty()) return prompt;
  return replace_all(prompt, state.binding_list, state.shown_binding_list);
}

// One object serves one run, since the counts and the upload cache are never reset. It holds
// values, stop and events by reference, so they must outlive it.
class Worker {
 public:
  Worker(const VideoRunValues& values, StopEvent& stop, VideoRunEvents& events,
         const VideoSeams& seams)
      : values_(values), stop_(stop), events_(events), seams_(seams) {
    // A log hook given by the caller wins; otherwise the lines go to the window log. Both lambdas
    // capture this object, so it must not be copied or moved once built.
    if (!seams_.window_log) {
      seams_.window_log = [this](const std::string& line) { events_.window_log(line); };
    }
    detail_ = [this](const std::string& line) { events_.detail(line); };
  }

  VideoRunSummary run() {
    try {
      // Inside the try because reading the input folder can fail; the job count then stays 0 and
      // the closing report still follows.
      const std::vector<VideoJob> jobs = video_run_jobs(values_, events_);
      summary_.jobs = static_cast<int>(jobs.size());
      for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Checked before the job is counted, so jobs skipped after a stop appear neither as
        // processed nor as failed.
        if (stop_.is_set()) break;
        events_.progress(0);
        ++summary_.processed;
        run_guarded(jobs[i], i + 1);
      }
    } catch (const std::exception& error) {
      const std::string message = "视频任务异常：" + short_api_error(error);
      events_.video_log(message);
      events_.window_log(message);
      events_.crash(message);
    }
    const char* word = stop_.is_set() ? "已停止新任务" : "视频任务结束";
    events_.video_log(std::string(word) + "：已处理 " + std::to_string(summary_.processed) +
                      " 个，成功 " + std::to_string(summary_.success) + "，失败 " +
                      std::to_string(summary_.failed));
    events_.run_ended(values_.run_id);
    return summary_;
  }

 private:
  bool image_mode() const { return values_.mode == IMAGE_TO_VIDEO_MODE; }

  // Keeps one job's error from ending the run. The failure is counted before anything is logged,
  // so a log that throws cannot lose it.
  void run_guarded(const VideoJob& job, std::size_t position) {
    try {
      run_job(job, position);
    } catch (const std::exception& error) {
      ++summary_.failed;
      try {
        events_.detail("视频任务失败 [" + shown(job) + "]：" + short_api_error(error));
      } catch (const std::exception&) {
        // The run log cannot be written; the video log line below still tells the user.
      }
      events_.video_log(shown(job) + "未完成，详情请查看运行日志；继续下一个产品");
    }
  }

  // Serves both the first upload and the one after dead links. It needs the main image, so only
  // image jobs may call it. The cache passed in is shared by the whole run, which matters when
  // several prompts reuse one image group.
  void upload(const VideoJob& job, JobState& state) {
    ReferenceUrls refs = _video_freeimage_reference_urls(*job.main_path, job.product_paths, detail_,
                                                         state.max_video_refs, &cache_, seams_);
    state.video_uris = std::move(refs.urls);
    state.reference_paths = std::move(refs.ordered_paths);
  }

  /// The label and name of each reference, the name as `name_of` gives it.
  std::string binding_list(const JobState& state, std::string (*name_of)(const fs::path&)) const {
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < state.reference_paths.size(); ++i) {
      // Labels count from 1 and their wording depends on the model; the index ties each label to
      // the link in the same position.
      pairs.push_back(video_reference_label(values_.model, static_cast<int>(i + 1)) + "=" +
                      name_of(state.reference_paths[i]));
    }
    return join(pairs, "；");
  }

  void run_job(const VideoJob& job, std::size_t position) {
    JobState state;
    std::string additional;
    if (image_mode()) {
      events_.video_log("分析产品：" + shown(job) + "，主图 " + shown_file(*job.main_path) +
                        "，同文件夹共 " + std::to_string(job.product_paths.size()) + " 张");
      // Must be set before the upload, which reads it.
      state.max_video_refs = video_max_references(values_.model, values_.resolution);
      upload(job, state);
      state.binding_list = binding_list(state, file_name);
      state.shown_binding_list = binding_list(state, shown_file);
      events_.detail("参考图上传顺序 [" + shown(job) + "]：" + state.shown_binding_list);
      events_.video_log("已上传 " + std::to_string(state.video_uris.size()) + " 张参考图：" +
                        state.shown_binding_list);
      // With the template on, the box text is dropped. Otherwise the job's own paragraph is used,
      // or the whole box text when the job has none.
      additional = values_.use_template ? "" : job.task_prompt.value_or(values_.extra_text);
    } else {
      additional = job.task_prompt.value_or("");
      events_.video_log("分析文生视频第 " + std::to_string(position) + " 条");
    }
    events_.progress(1);

    std::string prompt;
    if (values_.use_template) {
      // The writer receives the uploaded links, which is why the upload has to come first.
      prompt = _write_seedance_prompt(job.prefix, state.video_uris, values_.prompt_options,
                                      additional, detail_, seams_);
      events_.video_log("写词完成：" + shown(job) + "，正在发送视频任务");
    } else {
      prompt = strip(additional);
      events_.detail("提示词模板未启用，原样使用当前模式的用户提示词：" + shown(job));
      events_.video_log("使用自写提示词：" + shown(job) + "，正在发送视频任务");
    }
    if (image_mode()) prompt = binding_line(state.binding_list) + prompt;
    // Measured after the binding line is added, because that line counts too. A paragraph of 4980
    // passes the start's limit of 5000, but the line's fixed wording alone adds 31, which gives at
    // least 5011 and ends the job here, before a task is sent.
    const std::size_t length = utf8_length(prompt);
    if (static_cast<long long>(length) > values_.prompt_limit) {
      throw Error("当前模型 " + values_.model + " 的提示词上限为 " +
                  std::to_string(values_.prompt_limit) + " 字符，实际为 " + std::to_string(length) +
                  " 字符；请缩短提示词或更换模型。");
    }
    events_.progress(2);
    events_.detail("最终视频提示词 [" + shown(job) + "]：\n" + shown_prompt_text(state, prompt));

    const fs::path requested =
        values_.output_dir / path_from_text(video_output_file_name(job.prefix));
    // The job's name is held until the job ends, written or not.
    OutputNameLease lease;
    // The lease is local to this method, so the same reserved name serves every attempt. The name
    // may differ from the requested one, and the user is then told.
    const fs::path output = lease.reserve(requested);
    if (output.filename() != requested.filename()) {
      events_.detail("检测到同名视频，旧文件不会覆盖；本次保存为：" + shown_file(output));
      events_.video_log("同名文件已避让：保存为 " + shown_file(output));
    }

    VideoBodyInputs inputs;
    inputs.model = values_.model;
    inputs.prompt = prompt;
    inputs.duration = values_.duration;
    inputs.resolution = values_.resolution;
    inputs.api_resolution = values_.api_resolution;
    inputs.aspect_ratio = values_.aspect_ratio;
    inputs.video_uris = state.video_uris;
    inputs.max_video_refs = state.max_video_refs;
    // Built once; the retry loop changes the links or the prompt in place and keeps the other
    // fields.
    VideoPayload payload = build_video_payload(inputs);
    events_.window_log("发送任务：" + values_.mode + " " + shown(job));
    events_.progress(3);

    const fs::path saved = attempts(job, state, payload, lease, output);
    if (saved.empty()) throw Error("视频任务未返回本地文件");
    ++summary_.success;
    events_.video_log("视频已保存：" + shown_file(saved));
    events_.preview_ready(saved);
    events_.progress(4);
    events_.window_log("完成：" + shown_file(saved));
    events_.detail("视频保存成功 [" + shown(job) + "]：" + display_path_text(saved));
  }

  // Returns the saved path or rethrows the last error. Changes to the payload add up from one
  // attempt to the next.
  fs::path attempts(const VideoJob& job, JobState& state, VideoPayload& payload,
                    OutputNameLease& lease, const fs::path& output) {
    // With a single attempt the first failure ends the job, so the log lines with a fixed "/3" are
    // not reached for those models.
    const int max_attempts = is_keik_video_model(values_.model) ? 1 : 3;
    for (int attempt = 1;; ++attempt) {
      const std::string n = std::to_string(attempt);
      if (attempt > 1) {
        events_.video_log("重试视频：" + shown(job) + "（第 " + n + "/3 次）");
        events_.detail("开始第 " + n + "/3 次视频生成重试：" + shown(job));
      }
      try {
        return _create_poll_download_video(payload, lease, output, detail_, stop_, seams_);
      } catch (const std::exception& error) {
        const bool reupload = image_mode() && !state.video_uris.empty() &&
                              _video_failure_needs_reference_reupload(error);
        // A stop or the last attempt ends the job whatever the error. A failure blamed on the
        // links is otherwise retried even if it is classed as non-retryable, because a new upload
        // can cure it.
        const bool ends_job = stop_.is_set() || attempt >= max_attempts ||
                              (!reupload && _video_failure_is_non_retryable(error));
        if (ends_job) {
          // Tells the user when the failed job leaves a task at the service, before the original
          // error is passed on.
          if (std::optional<std::string> left = task_left_at_service_line(shown(job), error))
            events_.video_log(*left);
          throw;
        }
        events_.detail("视频第 " + n + "/3 次生成失败：" + short_api_error(error));
        if (const auto* poll = dynamic_cast<const VideoPollFailure*>(&error))
          events_.video_log(abandoned_task_line(shown(job), *poll));
        if (reupload) {
          events_.detail("上游无法读取当前参考图链接：清除本批旧链接，重新上传整组参考图后重试。");
          events_.video_log("参考图链接失效，正在重新上传：" + shown(job));
          // The cached entries must go before the upload, or it could hand back the same dead
          // links. This uses the old paths, which upload then replaces.
          for (const fs::path& path : state.reference_paths)
            cache_.erase(reference_cache_key(path));
          upload(job, state);
          replace_payload_references(payload, values_.model, state.video_uris,
                                     state.max_video_refs);
          events_.detail("整组 " + std::to_string(state.video_uris.size()) +
                         " 张参考图已重新上传，下一次提交使用新链接。");
        } else if (values_.use_template) {
          // Starts from the prompt last sent, so a second rewrite builds on the first; the attempt
          // number, 1 then 2, is passed along as the level.
          const std::string current = payload.value("prompt", std::string());
          payload["prompt"] = _rewrite_seedance_prompt_for_review(current, values_.prompt_options,
                                                                  attempt, detail_, seams_);
          events_.detail("第" + n + "级审核友好提示词 [" + shown(job) + "]：\n" +
                         shown_prompt_text(state, payload["prompt"].get<std::string>()));
        } else {
          events_.detail("提示词模板未启用，重试时保持用户原始提示词不变。");
        }
        // The pause grows with each failure: 3.0 before the second attempt and 6.0 before the
        // third.
        seams_.current_clock().sleep(3.0 * attempt);
      }
    }
  }

  const VideoRunValues& values_;
  StopEvent& stop_;
  VideoRunEvents& events_;
  VideoSeams seams_;
  VideoEmit detail_;
  VideoRunSummary summary_;
  ReferenceUrlCache cache_;
};

}  // namespace

std::vector<VideoJob> video_run_jobs(const VideoRunValues& values, VideoRunEvents& events) {
  std::vector<VideoJob> jobs;
  if (values.mode != IMAGE_TO_VIDEO_MODE) {
    for (std::size_t i = 0; i < values.prompts.size(); ++i) {
      jobs.push_back({numbered("text_", i + 1), std::nullopt, {}, values.prompts[i]});
    }
    return jobs;
  }
  // An image run without an input folder gives an empty list, so the run ends with nothing
  // processed.
  const std::vector<VideoProductGroup> groups = values.input_dir
                                                    ? _iter_video_product_groups(*values.input_dir)
                                                    : std::vector<VideoProductGroup>{};
  // Paragraphs become separate jobs only for a single group without the template: one group and
  // three paragraphs make three jobs. Two groups and three paragraphs make two jobs, each using
  // the whole box text.
  if (!values.use_template && groups.size() == 1 && values.prompts.size() > 1) {
    const VideoProductGroup& group = groups.front();
    std::vector<std::string> names;
    for (const fs::path& image : group.ordered) names.push_back(shown_file(image));
    const std::string images = std::to_string(group.ordered.size());
    const std::string paragraphs = std::to_string(values.prompts.size());
    events.detail("检测到1个参考图组（" + images + "张）和 " + paragraphs +
                  " 段提示词：每段提示词均复用整组图片，共创建 " + paragraphs +
                  " 个视频任务。图片：" + join(names, "、"));
    events.video_log("单组多提示词：已识别 " + paragraphs + " 段，每段均使用同一组 " + images +
                     " 张参考图");
    for (std::size_t i = 0; i < values.prompts.size(); ++i) {
      jobs.push_back({numbered(group.prefix + "-prompt-", i + 1), group.main, group.ordered,
                      values.prompts[i]});
    }
    return jobs;
  }
  for (const VideoProductGroup& group : groups) {
    // The unset prompt is what makes run_job fall back to the box text.
    jobs.push_back({group.prefix, group.main, group.ordered, std::nullopt});
  }
  return jobs;
}

std::string video_output_file_name(const std::string& prefix) {
  // With the limit of 255 bytes, the suffix takes 10 and the reserved room 32, leaving 213 for the
  // prefix. The cut comes after safe_name, so it measures the name as it will be written.
  const std::size_t budget =
      MAX_FILE_NAME_BYTES - std::string_view(kVideoSuffix).size() - kNameRoom;
  return utf8_prefix_bytes(safe_name(prefix), budget) + kVideoSuffix;
}

VideoRunSummary run_video_worker(const VideoRunValues& values, StopEvent& stop,
                                 VideoRunEvents& events, const VideoSeams& seams) {
  return Worker(values, stop, events, seams).run();
}

}  // namespace velmar
