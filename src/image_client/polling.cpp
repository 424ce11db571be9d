// Following an asynchronous image task from its creation reply to the downloaded
// result. Network trouble never ends the wait early, and a finished task is never
// created again: its result download is retried for a long window instead. A paid task is
// given up only when the service says it is gone or failed; when the call stops following it
// otherwise (its time limit, a refused poll), the task is kept at the service, by its id.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/gone_answers.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/call.h"
#include "image_client/errors.h"
#include "image_client/image_client.h"
#include "image_client/results.h"
#include "records/failures.h"

namespace velmar {

namespace {

constexpr std::array<std::string_view, 3> FINISHED_STATUSES = {"completed", "succeeded", "success"};
constexpr std::array<std::string_view, 5> FAILED_STATUSES = {"failed", "error", "cancelled",
                                                             "canceled", "rejected"};

constexpr double UNFINISHED_WAIT = 3;
constexpr double TROUBLE_WAIT = 5;

template <std::size_t N>
bool is_one_of(const std::string& status, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), status) != words.end();
}

/// The text of a top-level member: "" when missing or falsy, numbers in decimal; trimmed.
std::string member_text(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return "";
  const Json* value = find_member(payload, key);
  if (value == nullptr || !is_truthy(*value)) return "";
  return strip(value->is_string() ? value->get<std::string>() : text_form(*value));
}

/// The time limits of one task, from the client's time budget T.
struct PollLimits {
  double generation;  ///< max(30, T): no finished reply seen yet
  double download;    ///< max(900, T): from the first finished reply
  double request;     ///< min(60, max(10, T)): one poll request
};

PollLimits poll_limits(int timeout) {
  const double t = timeout;
  return {std::max(30.0, t), std::max(900.0, t), std::min(60.0, std::max(10.0, t))};
}

/// "连续N分钟" for a download window of `seconds`, N the whole minutes (rounded).
std::string download_window_text(double seconds) {
  return "连续" + std::to_string(std::lround(seconds / 60.0)) + "分钟";
}

bool has_image(const std::optional<std::string>& bytes) {
  return bytes.has_value() && !bytes->empty();
}

/// For a failed download of `url`: whether it reached an image whose transfer then broke
/// off. nullopt when `failure` is no download failure of `url`.
std::optional<bool> download_reached_image(const std::exception_ptr& failure,
                                           const std::string& url) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ResultDownloadError& error) {
    if (error.url() == url) return error.reached_image();
  } catch (...) {
  }
  return std::nullopt;
}

/// The poll's failure text of a refused reply: "<context>异步轮询失败 HTTP <code>，task_id=<id>:
/// <short body>".
std::string refused_poll_text(const HttpResponse& reply, const std::string& context,
                              const std::string& task_id, std::string_view key) {
  return context + "异步轮询失败 HTTP " + std::to_string(reply.status) + "，task_id=" + task_id +
         ": " + scrubbed_api_error(reply.body, key);
}

/// The end of a task whose poll was answered 404 or 410. Once the service had spoken of the
/// task, the answers came GONE_ANSWERS_IN_A_ROW times in a row, and the text names them as
/// they came; before, the first one decides and the text quotes the reply.
ContinuedTaskGone gone_task(const HttpResponse& reply, const GoneAnswers& answers,
                            const std::string& context, const std::string& task_id,
                            std::string_view key) {
  if (!answers.status_seen()) {
    return ContinuedTaskGone(GoneReason::not_found, refused_poll_text(reply, context, task_id, key),
                             task_id);
  }
  return ContinuedTaskGone(GoneReason::not_found,
                           context + "已付费任务在服务端已不存在 " +
                               repeated_gone_answers_text(answers.in_a_row()) +
                               "，task_id=" + task_id,
                           task_id);
}

/// The end of a task whose poll was refused with a client error other than 404, 410 and 429:
/// a stored task of an earlier run that belongs to another key (401, 403) is given up; any
/// other task is kept at the service, since a new request cannot cure the refusal.
[[noreturn]] void throw_refused(const HttpResponse& reply, const std::string& context,
                                const std::string& task_id, const StoredTask* continued,
                                std::string_view key) {
  const bool other_key = reply.status == 401 || reply.status == 403;
  if (other_key && continued != nullptr && !continued->accepted_this_run) {
    throw ContinuedTaskGone(GoneReason::unauthorized,
                            context + "已付费任务不属于当前密钥 HTTP " +
                                std::to_string(reply.status) + "，task_id=" + task_id,
                            task_id);
  }
  throw TaskKeptAtService(refused_poll_text(reply, context, task_id, key), task_id);
}

/// The failure of a creation reply with neither an image nor a task id. (What a download
/// of its address met is left out: a reset there says nothing about a task.)
Error no_task_id_error(const std::string& context, const Json& created_payload,
                       std::string_view key) {
  return Error(context + "异步提交成功，但返回中没有任务 ID：" +
               scrubbed_api_error(created_payload, key));
}

}  // namespace

std::string MultiProviderImageClient::_poll_async_task(
    const Json& created_payload, const std::string& create_url, const std::string& context,
    const HttpHeaders& headers, const ResultDownload& download, const StoredTask* continued) {
  const PollLimits limits = poll_limits(timeout_);
  // The request's key (which may differ from the client's own) never reaches the log.
  const auto log_line = [&](const std::string& line) {
    _log_route(scrub_secret(line, download.request_api_key));
  };
  bool saw_connection_reset_10054 = false;

  // 1. An image already in the creation reply ends the task at once.
  std::exception_ptr creation_download_failure;
  try {
    std::optional<std::string> bytes = extract_any_image(created_payload, download);
    if (has_image(bytes)) return std::move(*bytes);
  } catch (const std::exception& error) {
    creation_download_failure = std::current_exception();
    saw_connection_reset_10054 = is_connection_reset_10054(error);
    log_line(context + "结果图下载网络波动，将保留原任务继续获取：" +
             scrubbed_api_error(error, download.request_api_key));
  }

  // 2. The task id.
  const std::string task_id = member_text(created_payload, "id");
  if (task_id.empty()) {
    return download_result_without_task(created_payload, context, creation_download_failure,
                                        download);
  }

  // 3. The status address: the creation URL and the id as one path segment.
  const std::string poll_url = rstrip_chars(create_url, "/") + "/" + encode_path_segment(task_id);

  // 4. A new task is reported to the caller at once, so that it is kept before any wait. The
  // generation time counts from here, the first poll, also for a task accepted long ago: a
  // poll is free, and only the service's answer gives a paid task up.
  bool acceptance_kept = continued != nullptr;
  if (continued == nullptr) {
    acceptance_kept = report_accepted(task_id, create_url, log_line);
    log_line(context + "异步任务已创建，task_id=" + task_id + "，开始轮询。");
  }
  const double started = clock_->monotonic();
  // Whether a poll was sent: the time limit never ends a task that was not asked for once.
  bool asked = false;
  // The gone answers in a row, and whether the service has spoken of the task: a reply of
  // this call carried its status, or the task is a stored one, whose id was the service's own
  // answer (in this run or an earlier one).
  GoneAnswers gone_answers(continued != nullptr);
  std::optional<std::pair<std::string, std::string>> last_progress;
  // A task the service reported finished before is only fetched: the download window runs
  // from the first poll, and the generation limit never ends it.
  std::optional<double> completed_download_started;
  if (continued != nullptr && continued->finished) completed_download_started = started;
  std::string completed_result_url;

  const std::string stop_text = context + "异步轮询已由用户停止，task_id=" + task_id;
  const auto pause = [&](double seconds, const std::string& stopped_text) {
    if (wait(seconds)) throw Error(stopped_text);
  };

  // 5.
  for (;;) {
    if (stop_event_ != nullptr && stop_event_->is_set()) throw Error(stop_text);
    // An acceptance the caller could not keep is handed over again before every poll.
    if (!acceptance_kept) acceptance_kept = report_accepted(task_id, create_url, log_line, false);
    const double now = clock_->monotonic();
    if (completed_download_started && now - *completed_download_started >= limits.download) {
      throw CompletedResultPending(task_id,
                                   context + "服务端已完成100%，但结果图" +
                                       download_window_text(limits.download) +
                                       "未能下载；已记为待下载，禁止重新生成，task_id=" + task_id,
                                   completed_result_url);
    }
    if (asked && !completed_download_started && now - started >= limits.generation) {
      if (saw_connection_reset_10054) {
        throw ChargedConnectionReset(
            context +
                "任务已取得task_id，轮询期间发生10054且暂未取回结果；已保留原任务，停止重复提交，"
                "task_id=" +
                task_id,
            nullptr, task_id);
      }
      throw TaskKeptAtService(context + "异步任务轮询超时，task_id=" + task_id, task_id);
    }

    HttpResponse reply;
    asked = true;
    try {
      reply = _get_stable(HttpRequest{.url = poll_url,
                                      .headers = headers,
                                      .connect_timeout = limits.request,
                                      .read_timeout = limits.request});
    } catch (const std::exception& error) {
      if (is_connection_reset_10054(error)) saw_connection_reset_10054 = true;
      gone_answers.count(0);
      log_line(context + "异步轮询网络波动，保留原 task_id 继续查询：task_id=" + task_id +
               "，原因=" + scrubbed_api_error(error, download.request_api_key));
      pause(TROUBLE_WAIT, stop_text);
      continue;
    }

    const auto ask_again = [&] {
      log_line(context + "异步轮询暂时不可用 HTTP " + std::to_string(reply.status) +
               "，保留原 task_id 继续查询：task_id=" + task_id);
      pause(TROUBLE_WAIT, stop_text);
    };
    if (gone_answers.count(reply.status)) {
      if (!gone_answers.ask_again()) {
        throw gone_task(reply, gone_answers, context, task_id, download.request_api_key);
      }
      ask_again();
      continue;
    }
    if (reply.status == 429 || reply.status >= 500) {
      ask_again();
      continue;
    }
    if (reply.status >= 400) {
      throw_refused(reply, context, task_id, continued, download.request_api_key);
    }

    Json payload;
    try {
      payload = parse_response_json(reply, context + "异步轮询", download.request_api_key);
    } catch (const std::exception& error) {
      // An empty or non-JSON status reply is a gateway hiccup like a 502: ask again.
      log_line(context + "异步轮询网络波动，保留原 task_id 继续查询：task_id=" + task_id +
               "，原因=" + scrubbed_api_error(error, download.request_api_key));
      pause(TROUBLE_WAIT, stop_text);
      continue;
    }

    const std::string status = to_lower(member_text(payload, "status"));
    if (!status.empty()) gone_answers.saw_status();
    const std::string progress = member_text(payload, "progress");
    std::pair<std::string, std::string> marker{status, progress};
    if (marker != last_progress) {
      log_line(context + "异步任务状态：task_id=" + task_id +
               "，status=" + (status.empty() ? "unknown" : status) +
               "，progress=" + (progress.empty() ? "-" : progress));
      last_progress = std::move(marker);
    }

    if (is_one_of(status, FINISHED_STATUSES)) {
      if (!completed_download_started) completed_download_started = clock_->monotonic();
      const std::string returned_url = extract_result_url(payload);
      if (!returned_url.empty()) completed_result_url = returned_url;
      std::optional<std::string> image_bytes;
      try {
        image_bytes = extract_any_image(payload, download);
        // A finished reply may name its image only under a result key ("result_url").
        if (!has_image(image_bytes) && !returned_url.empty()) {
          image_bytes = download_result_image(returned_url, download);
        }
      } catch (const std::exception& error) {
        if (is_connection_reset_10054(error)) saw_connection_reset_10054 = true;
        log_line(
            context +
            "任务已完成100%，但结果图下载被中断；保留原 task_id 继续重试，不重新生成：task_id=" +
            task_id + "，原因=" + scrubbed_api_error(error, download.request_api_key));
        pause(TROUBLE_WAIT, context + "结果图下载已由用户停止，task_id=" + task_id);
        continue;
      }
      if (has_image(image_bytes)) return std::move(*image_bytes);
      // A finished task whose reply names no image yet is asked again like a failed
      // download: it is never created again, and the download window bounds the wait.
      log_line(context + "异步任务已完成但没有 PNG URL，task_id=" + task_id + ": " +
               scrubbed_api_error(payload, download.request_api_key));
      pause(TROUBLE_WAIT, context + "结果图下载已由用户停止，task_id=" + task_id);
      continue;
    }
    if (is_one_of(status, FAILED_STATUSES)) {
      const std::string detail = scrubbed_api_error(payload, download.request_api_key);
      if (continued != nullptr) {
        throw ContinuedTaskGone(GoneReason::failed, context + "已付费任务在服务端已失败，task_id=" +
                                                        task_id + ": " + detail);
      }
      throw TaskFailedAtService(context + "异步任务失败，task_id=" + task_id + ": " + detail,
                                task_id);
    }
    pause(UNFINISHED_WAIT, stop_text);
  }
}

bool MultiProviderImageClient::report_accepted(
    const std::string& task_id, const std::string& create_url,
    const std::function<void(const std::string&)>& log_line, bool first) const {
  const ImageCallHooks* hooks = _call_hooks();
  if (hooks == nullptr || !hooks->accepted) return true;
  try {
    hooks->accepted(AcceptedTask{task_id, provider_, create_url});
  } catch (const std::exception& error) {
    // The task is polled on: a failed note must never lead to a second creation. The note
    // is tried again at the next poll, quietly.
    if (first) {
      log_line("记录已受理任务失败，继续轮询：task_id=" + task_id + "，原因=" + error.what());
    }
    return false;
  }
  if (!first) log_line("已受理任务已补记：task_id=" + task_id);
  return true;
}

std::string MultiProviderImageClient::download_result_without_task(
    const Json& created_payload, const std::string& context,
    const std::exception_ptr& creation_download_failure, const ResultDownload& download) {
  const std::string result_url = extract_result_url(created_payload);
  if (result_url.empty())
    throw no_task_id_error(context, created_payload, download.request_api_key);

  // The first try: the creation reply's own download when it asked this address, else one
  // now. An address that does not serve an image there is no finished task's result.
  std::exception_ptr failure = creation_download_failure;
  std::optional<bool> reached = download_reached_image(failure, result_url);
  bool logged = reached.has_value();  // with the immediate-download line
  if (!reached) {
    try {
      return download_result_image(result_url, download);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    reached = download_reached_image(failure, result_url);
  }
  if (!reached.value_or(false)) {
    throw no_task_id_error(context, created_payload, download.request_api_key);
  }

  // The image exists at the service and only its transfer broke off: it is fetched again
  // for the download window and then recorded as pending, never created again. Without a
  // task id, the texts name the result's address.
  const PollLimits limits = poll_limits(timeout_);
  const std::string where = "result_url=" + result_address_for_text(result_url);
  const auto log_line = [&](const std::string& line) {
    _log_route(scrub_secret(line, download.request_api_key));
  };
  const double window_started = clock_->monotonic();
  for (;;) {
    if (!logged) {
      log_line(context +
               "任务已完成100%，但结果图下载被中断；保留原 task_id 继续重试，不重新生成：" + where +
               "，原因=" + scrubbed_api_error(failure, download.request_api_key));
    }
    logged = false;
    if (clock_->monotonic() - window_started >= limits.download) {
      throw CompletedResultPending("",
                                   context + "服务端已完成100%，但结果图" +
                                       download_window_text(limits.download) +
                                       "未能下载；已记为待下载，禁止重新生成，" + where,
                                   result_url);
    }
    if (wait(TROUBLE_WAIT)) throw Error(context + "结果图下载已由用户停止，" + where);
    try {
      return download_result_image(result_url, download);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
  }
}

}  // namespace velmar
