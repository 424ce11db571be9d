#include "video/task_protocol.h"

#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "records/file_names.h"
#include "video/download.h"
#include "video/failures.h"
#include "video/models.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

const char* const kCompletion[] = {"completed", "succeeded", "success"};
const char* const kFailure[] = {"failed", "error", "cancelled", "canceled", "rejected"};

bool is_one_of(const std::string& status, const char* const (&words)[3]) {
  for (const char* word : words) {
    if (status == word) return true;
  }
  return false;
}
bool is_one_of(const std::string& status, const char* const (&words)[5]) {
  for (const char* word : words) {
    if (status == word) return true;
  }
  return false;
}

/// Calls `emit`; after the task exists a failing call is only told once on the window log.
class ProgressLines {
 public:
  ProgressLines(const VideoEmit& emit, const VideoSeams& seams) : emit_(emit), seams_(seams) {}
  void operator()(const std::string& line) {
    if (!emit_) return;
    try {
      emit_(line);
    } catch (const std::exception& error) {
      // A lost progress line must not abandon a task the service is already working on.
      if (told_) return;
      told_ = true;
      if (seams_.window_log)
        seams_.window_log("运行日志写入失败，已忽略：" + short_api_error(error));
    }
  }

 private:
  const VideoEmit& emit_;
  const VideoSeams& seams_;
  bool told_ = false;
};

/// The task identifier: a truthy "id", else a truthy "task_id", as trimmed text.
std::string task_id_of(const Json& reply) {
  if (!reply.is_object()) return "";
  for (const char* key : {"id", "task_id"}) {
    const Json* value = find_member(reply, key);
    if (value != nullptr && is_truthy(*value)) return strip(text_form(*value));
  }
  return "";
}

/// The progress as marker text: a text unchanged, a number in its decimal form, any other
/// value (null, true, false, a list, a record) as the empty text.
std::string progress_text(const Json& reply) {
  const Json* progress = find_member(reply, "progress");
  if (progress == nullptr) return "";
  if (progress->is_string()) return progress->get<std::string>();
  if (progress->is_number()) return text_form(*progress);
  return "";
}

std::string shown_progress(const std::string& progress) {
  if (progress.empty()) return "-";
  return ends_with(progress, "%") ? progress : progress + "%";
}

HttpRequest keyed_request(std::string method, std::string url, const std::string& key,
                          double connect, double read) {
  HttpRequest request{.method = std::move(method), .url = std::move(url)};
  request.headers = {{"Authorization", "Bearer " + key}, {"Accept", "application/json"}};
  request.connect_timeout = connect;
  request.read_timeout = read;
  request.hops = HopRule::secure;
  return request;
}

bool is_refused_address(const std::exception& error) {
  if (const auto* transport = dynamic_cast<const HttpTransportError*>(&error)) {
    return transport->failure() == HttpFailure::insecure_hop ||
           transport->failure() == HttpFailure::invalid_url;
  }
  return false;
}

[[noreturn]] void refuse_endpoint(const std::string& endpoint) {
  throw VideoFailure(VideoFailureKind::address_refused,
                     "视频接口地址不安全，已拒绝发送密钥：" + url_without_query(endpoint),
                     std::current_exception());
}

/// What a failed download of a completed task leads to. None of them makes a new task: the
/// service has charged for this one.
enum class DownloadNext {
  /// The same address again, after VIDEO_DOWNLOAD_RETRY_WAIT (while retries are left).
  retry,
  /// One more poll of the task for a fresh address (a 403 of the download address, or
  /// retries used up).
  repoll,
  /// Nothing more: the job ends as paid.
  give_up,
};

DownloadNext next_after(const std::exception& error) {
  if (const auto* status = dynamic_cast<const HttpStatusError*>(&error)) {
    const int code = status->status();
    if (code == 408 || code == 429) return DownloadNext::retry;
    if (code == 403) return DownloadNext::repoll;
    if (code < 500) return DownloadNext::give_up;
    return DownloadNext::retry;
  }
  if (_video_failure_is_non_retryable(error)) return DownloadNext::give_up;
  return DownloadNext::retry;
}

/// Where the video of the completed task comes from.
struct CompletedTask {
  std::string id;
  std::string model;
  std::string poll_url;
  std::string key;
};

/// One more poll of a completed task: its reply when it still reports completion, else none.
std::optional<Json> poll_completed(const CompletedTask& task, const VideoSeams& seams) {
  const VideoTimeouts& t = seams.timeouts;
  try {
    const HttpResponse polled =
        seams.send(keyed_request("GET", task.poll_url, task.key, t.poll_connect, t.poll_read));
    if (polled.status >= 400) return std::nullopt;
    Json state = parse_video_reply(polled, "视频任务轮询", task.key);
    const Json* status = state.is_object() ? find_member(state, "status") : nullptr;
    if (status == nullptr || !is_truthy(*status)) return std::nullopt;
    if (!is_one_of(to_lower(strip(text_form(*status))), kCompletion)) return std::nullopt;
    return state;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// Downloads the completed task: yman always from the content address with the key; the
/// others from the result address without headers, else from the content address with it.
/// Server errors, broken transfers, empty or addressless replies, 408 and 429 are downloaded
/// again (VIDEO_DOWNLOAD_RETRIES times, VIDEO_DOWNLOAD_RETRY_WAIT apart); a 403, or retries
/// used up, asks the task once more for a fresh address and downloads once more. A download
/// past its deadline is not tried again. A Stop never ends the download: the video has been
/// paid for. Fails with a VideoDownloadFailure carrying the download's own failure.
fs::path download_result(Json reply, const CompletedTask& task, OutputNameLease& lease,
                         const fs::path& output, const VideoSeams& seams, ProgressLines& lines) {
  const HttpHeaders keyed = {{"Authorization", "Bearer " + task.key}};
  const std::string content_url = task.poll_url + "/content";
  auto on_clash = [&](const fs::path& taken, const fs::path& chosen) {
    lines("检测到同名视频，旧文件不会覆盖；本次保存为：" + display_path_text(chosen.filename()) +
          "（" + display_path_text(taken.filename()) + " 已被占用）");
  };
  bool repolled = false;
  for (int retries = 0;;) {
    const std::string result_url = is_yman_video_model(task.model) ? "" : _video_result_url(reply);
    try {
      if (!result_url.empty())
        return _download_video_stream(result_url, lease, output, {}, seams, on_clash);
      return _download_video_stream(content_url, lease, output, keyed, seams, on_clash);
    } catch (const std::exception& error) {
      const std::string text = scrubbed_api_error(error, task.key);
      DownloadNext next = next_after(error);
      const bool refused = next == DownloadNext::repoll;
      if (next == DownloadNext::retry && retries >= VIDEO_DOWNLOAD_RETRIES) {
        next = DownloadNext::repoll;
      }
      if (next == DownloadNext::repoll) {
        std::optional<Json> fresh = repolled ? std::nullopt : poll_completed(task, seams);
        repolled = true;
        if (!fresh) {
          throw VideoDownloadFailure(task.id, scrub_secret(error.what(), task.key),
                                     scrub_secret_from_chain(std::current_exception(), task.key));
        }
        lines(std::string(refused ? "视频地址拒绝访问" : "视频多次下载失败") +
              "，已重新查询任务获取新地址：" + task.id + "，" + text);
        reply = std::move(*fresh);
        continue;
      }
      if (next == DownloadNext::give_up) {
        throw VideoDownloadFailure(task.id, scrub_secret(error.what(), task.key),
                                   scrub_secret_from_chain(std::current_exception(), task.key));
      }
      ++retries;
      lines("视频下载失败，" + std::to_string(static_cast<int>(VIDEO_DOWNLOAD_RETRY_WAIT)) +
            " 秒后重新下载（第 " + std::to_string(retries) + "/" +
            std::to_string(VIDEO_DOWNLOAD_RETRIES) + " 次）：" + text);
      seams.current_clock().sleep(VIDEO_DOWNLOAD_RETRY_WAIT);
    }
  }
}

}  // namespace

VideoRoute video_route(std::string_view model, const VideoServices& services) {
  if (is_keik_video_model(model)) return {services.keik_video_url, services.keik_video_api_key};
  if (is_yman_video_model(model)) return {services.yman_video_url, services.yman_video_api_key};
  return {services.builtin_video_url, services.builtin_api_key};
}

fs::path _create_poll_download_video(const VideoPayload& payload, OutputNameLease& lease,
                                     const fs::path& output, const VideoEmit& emit,
                                     const StopEvent& stop, const VideoSeams& seams) {
  if (stop.is_set()) throw Error("任务已停止，未提交。");
  const Json* model_value = payload.is_object() ? find_member(payload, "model") : nullptr;
  const std::string model =
      model_value != nullptr && !model_value->is_null() ? strip(text_form(*model_value)) : "";
  const VideoRoute route = video_route(model, seams.current_services());
  const std::string& key = route.key;
  const VideoTimeouts& t = seams.timeouts;
  Clock& clock = seams.current_clock();

  HttpRequest create = keyed_request("POST", route.endpoint, key, t.create_connect, t.create_read);
  create.body = HttpBody::json(payload);
  HttpResponse created;
  try {
    created = seams.send(create);
  } catch (const std::exception& error) {
    if (is_refused_address(error)) refuse_endpoint(route.endpoint);
    throw;
  }
  if (created.status >= 400) {
    throw Error("视频任务提交失败 HTTP " + std::to_string(created.status) + ": " +
                scrubbed_api_error(created.body, key));
  }
  const Json reply = parse_video_reply(created, "视频任务提交", key);
  const std::string task_id = task_id_of(reply);
  if (task_id.empty()) {
    throw Error("视频任务提交成功但没有 task_id：" + scrubbed_api_error(reply, key));
  }

  ProgressLines lines(emit, seams);
  lines("任务已创建：" + task_id + "，开始异步轮询。");
  const std::string poll_url =
      rstrip_chars(route.endpoint, "/") + "/" + percent_encode_segment(task_id);
  const double started = clock.monotonic();
  std::optional<std::pair<std::string, std::string>> last_marker;
  GoneAnswers gone_answers;
  for (;;) {
    if (clock.monotonic() - started > VIDEO_POLL_LIMIT) {
      throw VideoPollFailure(VideoPollEnd::overdue, task_id, 0,
                             "视频任务轮询超过60分钟：" + task_id);
    }
    HttpResponse polled;
    try {
      polled = seams.send(keyed_request("GET", poll_url, key, t.poll_connect, t.poll_read));
    } catch (const std::exception& error) {
      if (is_refused_address(error)) refuse_endpoint(poll_url);
      gone_answers.count(0);
      lines("轮询网络波动，保留 task_id 继续查询：" + task_id + "，" +
            scrubbed_api_error(error, key));
      clock.sleep(VIDEO_POLL_WAIT);
      continue;
    }
    const bool gone = gone_answers.count(polled.status);
    if (polled.status == 408 || polled.status == 429 || polled.status >= 500 ||
        (gone && gone_answers.ask_again())) {
      lines("轮询暂时不可用 HTTP " + std::to_string(polled.status) + "，保留 task_id：" + task_id);
      clock.sleep(VIDEO_POLL_BUSY_WAIT);
      continue;
    }
    if (polled.status >= 400) {
      const std::string detail = ": " + scrubbed_api_error(polled.body, key);
      if (gone && gone_answers.status_seen()) {
        throw VideoPollFailure(VideoPollEnd::gone, task_id, polled.status,
                               "视频任务轮询失败 " +
                                   repeated_gone_answers_text(gone_answers.in_a_row()) +
                                   "，task_id=" + task_id + detail,
                               gone_answers.in_a_row());
      }
      throw VideoPollFailure(gone ? VideoPollEnd::gone : VideoPollEnd::refused, task_id,
                             polled.status,
                             "视频任务轮询失败 HTTP " + std::to_string(polled.status) + detail);
    }
    Json state;
    try {
      state = parse_video_reply(polled, "视频任务轮询", key);
      if (!state.is_object()) {
        throw Error("视频任务轮询返回格式不正确：" + short_api_error(state));
      }
    } catch (const std::exception& garbled) {
      // A proxy's error page or a cut reply says nothing about the task: ask again.
      lines("轮询返回内容无法识别，保留 task_id 继续查询：" + task_id + "，" +
            scrubbed_api_error(garbled, key));
      clock.sleep(VIDEO_POLL_BUSY_WAIT);
      continue;
    }
    gone_answers.saw_status();
    const Json* status_value = find_member(state, "status");
    const std::string status = status_value != nullptr && is_truthy(*status_value)
                                   ? to_lower(strip(text_form(*status_value)))
                                   : "";
    const std::string progress = progress_text(state);
    const std::pair<std::string, std::string> marker{status, progress};
    if (marker != last_marker) {
      lines("任务状态：" + task_id + " · " + (status.empty() ? "unknown" : status) + " · " +
            shown_progress(progress));
      last_marker = marker;
    }
    if (is_one_of(status, kCompletion)) {
      return download_result(state, CompletedTask{task_id, model, poll_url, key}, lease, output,
                             seams, lines);
    }
    if (is_one_of(status, kFailure)) {
      throw Error("视频任务处理失败：" + task_id + "，" +
                  without_url_queries(scrubbed_api_error(state, key)));
    }
    clock.sleep(VIDEO_POLL_WAIT);
  }
}

}  // namespace velmar
