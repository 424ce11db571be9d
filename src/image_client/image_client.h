#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/http.h"
#include "base/json.h"
#include "image_client/results.h"

namespace velmar {

/// Host text of the relay service whose base URLs never offer the responses endpoint
/// (a case-insensitive substring of the trimmed base URL).
inline constexpr std::string_view RESPONSES_BLOCKED_RELAY_HOST = "velmarai-relay.com";

/// A task the service accepted: the id its creation reply carried and the route it was
/// created on. Reported to the caller so that it can be continued instead of created again.
struct AcceptedTask {
  std::string task_id{};
  /// The client's provider ("OpenAI" or "中转站").
  std::string provider{};
  /// The creation address the task was sent to.
  std::string endpoint{};
};

/// The hooks of one image request (per call: one client serves every task thread).
struct ImageCallHooks {
  /// Called on the requesting thread the moment a creation reply carries a task id, before
  /// the first poll. A failure inside it is logged once and never ends the call; the hook is
  /// then called again with the same task before each later poll until it succeeds.
  std::function<void(const AcceptedTask&)> accepted{};
};

/// A task accepted earlier, to be polled and downloaded instead of created again. However
/// long ago it was accepted, it is polled: only the service's answer gives it up. Its id was
/// the service's word on the task, so a 404 or 410 (which a node that does not know the task
/// answers too) gives it up only when it comes three times in a row.
struct StoredTask {
  std::string task_id{};
  std::string provider{};
  std::string endpoint{};
  /// Accepted during this run (and continued after a failure of its first call): a poll
  /// refused with 401 or 403 then says nothing about the key, which created it, and keeps
  /// the task at the service instead of giving it up.
  bool accepted_this_run = false;
  /// The service reported the task finished before (a pending download): the result is only
  /// to be fetched, for the download window from the first poll.
  bool finished = false;
};

/// Why a paid task is given up; the caller may create the task anew.
enum class GoneReason {
  not_this_route,  ///< provider, endpoint origin or id do not fit the current configuration
  not_found,       ///< HTTP 404 or 410 (three in a row once the task's status was seen)
  failed,          ///< the service reports the task failed
  unauthorized,    ///< HTTP 401 or 403: the task belongs to a key that is no longer current
};

/// A paid task that is given up (see GoneReason): a stored task that cannot be continued,
/// or a task of this call that the service says is gone. The message says why.
class ContinuedTaskGone : public Error {
 public:
  ContinuedTaskGone(GoneReason reason, const std::string& message, std::string task_id = "")
      : Error(message), reason_(reason), task_id_(std::move(task_id)) {}
  GoneReason reason() const { return reason_; }
  /// The id of the task given up ("" when it never reached the service).
  const std::string& task_id() const { return task_id_; }

 private:
  GoneReason reason_;
  std::string task_id_;
};

/// Whether `task_id` may be put into a poll address: 1 to 128 characters, each an ASCII
/// letter, digit, "-", "_", "." or ":", and not dots alone.
bool is_plain_task_id(std::string_view task_id);

/// The construction arguments of an image client, given by name.
struct ImageClientSettings {
  /// Service family: "OpenAI", "中转站", "Gemini" or "火山引擎" (trimmed).
  std::string provider{};
  std::string api_key{};
  std::string base_url{};
  std::string model{};
  /// Requested pixel size, "1024x1024".
  std::string size{};
  std::string quality{};
  std::string output_format{};
  /// Seconds of the time budget; any value with a whole-number value (12.9 is 12, "30"
  /// is 30). Anything else makes the construction fail.
  Json timeout = 0;
  /// Extra attempts of the service operations, converted like `timeout`.
  Json retries = 0;
  /// A background label ("透明背景", "自动", "transparent" …), mapped to
  /// "opaque", "auto" or "transparent".
  std::string background = "opaque";
  /// Receives the route's log lines (display-scrubbed), on the requesting thread.
  std::function<void(const std::string&)> log_callback{};
  /// When set, ends the polling of a task (and wakes every wait of the client).
  StopEvent* stop_event = nullptr;
  /// Time and waits; the real clock when null.
  Clock* clock = nullptr;
  /// Host text whose base URLs switch the responses endpoint off.
  std::string responses_blocked_host{RESPONSES_BLOCKED_RELAY_HOST};
  /// Folder in which the upload folders of image-to-image calls are made; the system's
  /// temporary folder when empty.
  std::filesystem::path upload_parent{};
  /// The system network route of result downloads (default `send_system_request`).
  HttpSender send_system{};
};

/// The one object through which the program's runs obtain a generated image from an
/// image service. A run builds one client and shares it among its task threads; each
/// task calls `generate_from_images` or `generate_from_text` and receives the bytes of
/// one encoded image file, or a failure already classified for the run
/// (ContentSafetyRejected, PrimaryRouteFailureLimitReached, CompletedResultPending,
/// TaskKeptAtService and its ChargedConnectionReset, ContinuedTaskGone for a task the
/// service says is gone, TaskFailedAtService, also as the cause of a general Error, for a
/// task of the call the service says failed, or a general Error).
///
/// Thread safety: every operation may be called from many threads at once. The route's
/// failure count and limit flag are guarded by `_route_lock`, which is never held while
/// a request is in flight; the model and base URL of each thread's last route request
/// live in a per-thread context of this client.
class MultiProviderImageClient {
 public:
  /// Throws Error when `timeout` or `retries` has no whole-number value.
  explicit MultiProviderImageClient(const ImageClientSettings& settings);
  /// Drops the destroying thread's request context of this client (other threads'
  /// contexts go with their threads).
  ~MultiProviderImageClient();
  MultiProviderImageClient(const MultiProviderImageClient&) = delete;
  MultiProviderImageClient& operator=(const MultiProviderImageClient&) = delete;

  // ---- entry operations ----

  /// Image-to-image with the task's reference images (at most 9 for "OpenAI" and
  /// "中转站"), which are sent as compressed upload copies from a private temporary
  /// folder that is gone again when the call returns or fails.
  std::string generate_from_images(const std::vector<std::filesystem::path>& image_paths,
                                   const std::string& prompt, const ImageCallHooks& hooks = {});
  /// Continues a task accepted earlier through the same polling and download as a new task
  /// (same time-outs, counted from this call's first poll, and failure classes), with the
  /// current key of the route. The poll address is rebuilt from the current configuration;
  /// the stored endpoint only has to share its origin (an empty provider and endpoint stand
  /// for the current route). Throws ContinuedTaskGone when the task cannot be continued (the
  /// caller then creates it anew); otherwise the failures of `generate_from_images`.
  std::string continue_task(const StoredTask& stored, const ImageCallHooks& hooks = {});
  /// Text-to-image; `hooks.accepted` hears of the task the service accepts, as for
  /// `generate_from_images`.
  std::string generate_from_text(const std::string& prompt, const ImageCallHooks& hooks = {});

  // ---- fields ----

  const std::string& provider() const { return provider_; }
  const std::string& api_key() const { return api_key_; }
  const std::string& base_url() const { return base_url_; }
  const std::string& model() const { return model_; }
  const std::string& quality() const { return quality_; }
  const std::string& output_format() const { return output_format_; }
  /// "opaque", "auto" or "transparent".
  const std::string& background() const { return background_; }
  int timeout() const { return timeout_; }
  int retries() const { return retries_; }
  StopEvent* stop_event() const { return stop_event_; }
  Clock& clock() const { return *clock_; }
  const std::string& responses_blocked_host() const { return responses_blocked_host_; }
  const std::string& _primary_api_key() const { return primary_api_key_; }
  const std::string& _primary_model() const { return primary_model_; }

  /// The requested pixel size; the image-to-image task body rewrites it before each call.
  std::string size() const;
  void set_size(std::string size);

  /// Failed route calls in a row (all threads together).
  long long consecutive_failures() const;
  /// Whether the route refuses 1K requests; never cleared.
  bool primary_failure_limit_reached() const;

  /// The base URL of the calling thread's last route request, or the client's
  /// `base_url`; trimmed.
  std::string _route_base_url() const;
  /// The model of the calling thread's last route request through this client, trimmed
  /// and lower-cased; "" when the thread has sent none.
  std::string last_request_model() const;

  // ---- primary route ----

  /// Whether the current size counts as a 1K request (at most 1048576 pixels; a size
  /// that is no pixel size counts as 1K).
  bool _is_1k_request() const;
  /// The route's model for the current size, from the runtime model map.
  std::string _model_for_size() const;

  /// One image request on the route: chooses the model by the size, counts failures
  /// and enforces the failure limit. `public_url_sources` are the user's original
  /// reference files, beside which public-URL files are looked for.
  std::string _call_openai_with_failover(
      const std::vector<std::filesystem::path>& image_paths, const std::string& prompt,
      const std::vector<std::filesystem::path>& public_url_sources = {});
  /// Records model and base URL in the calling thread's context, then `_call_openai`.
  std::string _call_openai_on_route(
      const std::vector<std::filesystem::path>& image_paths, const std::string& prompt,
      const std::string& api_key, const std::string& model, const std::string& base_url = "",
      const std::vector<std::filesystem::path>& public_url_sources = {});

  // ---- OpenAI-style protocol ----

  /// One OpenAI-style image request with up to `retries` + 1 attempts: image models by
  /// an asynchronous task, other models down the synchronous fallback chain.
  std::string _call_openai(const std::vector<std::filesystem::path>& image_paths,
                           const std::string& prompt,
                           const std::optional<std::string>& api_key = std::nullopt,
                           const std::optional<std::string>& model = std::nullopt,
                           const std::vector<std::filesystem::path>& public_url_sources = {});

  /// Follows an asynchronous task from its creation reply to the downloaded image. Once the
  /// service accepted the task, only its own word gives it up (ContinuedTaskGone): 404 or
  /// 410 (at the first answer while the service has not yet spoken of the task, else three
  /// in a row, each asked again after 5 s; any other outcome between them starts the count
  /// again), and for a stored task a failed status. The service has spoken of a task once a
  /// reply of this call carried its status, and from the start for every stored task (its id
  /// was the service's answer, in this run or an earlier one). A poll refused with another client
  /// error, and the generation limit without a finished reply, keep the task at the service
  /// (TaskKeptAtService, ChargedConnectionReset after a reset). A finished reply without an
  /// image is asked again like a failed download, within the download window. With
  /// `continued`, follows a stored task (`created_payload` holds only its "id"): a 401 or 403
  /// for a task of an earlier run ends in ContinuedTaskGone; the generation time counts from
  /// this call's first poll, and for a finished task the download window does instead.
  std::string _poll_async_task(const Json& created_payload, const std::string& create_url,
                               const std::string& context, const HttpHeaders& headers,
                               const ResultDownload& download,
                               const StoredTask* continued = nullptr);

  /// The hooks of the calling thread's current request through this client (none outside
  /// a call of `generate_from_images`, `generate_from_text` or `continue_task`).
  const ImageCallHooks* _call_hooks() const;

  /// The result download values of a request with this key on this route.
  ResultDownload result_download(const std::string& request_api_key,
                                 const std::string& route_base_url) const;

  // ---- stable requests and the route log ----

  /// One POST / GET over a fresh direct session; "Connection: close" is added unless
  /// the request names a "Connection" header. Replies of any status are returned;
  /// transport failures are thrown as HttpTransportError, after one attempt.
  HttpResponse _post_stable(HttpRequest request) const;
  HttpResponse _get_stable(HttpRequest request) const;
  /// Sends `message`, display-scrubbed, to the log callback; never throws.
  void _log_route(std::string_view message) const;

  // ---- other providers ----

  std::string _call_gemini(const std::vector<std::filesystem::path>& image_paths,
                           const std::string& prompt);
  std::string _call_gemini_text(const std::string& prompt);
  std::string _call_volcengine(const std::vector<std::filesystem::path>& image_paths,
                               const std::string& prompt);

 private:
  /// Hands a new task to the call's `accepted` hook, if any. Returns whether the hook took it
  /// (or there is none). A failure of the hook is logged on the `first` try only; a later try
  /// that succeeds says so.
  bool report_accepted(const std::string& task_id, const std::string& create_url,
                       const std::function<void(const std::string&)>& log_line,
                       bool first = true) const;

  /// Waits `seconds` on the client's clock; true when the stop event ended the wait.
  bool wait(double seconds) const;

  /// The result of a creation reply without a task id: its result address is taken as a
  /// finished image only when the first try there reached an image (the creation reply's
  /// own download, `creation_download_failure`, when it asked that address); then the
  /// download is tried again every 5 s for the download window and ends in
  /// CompletedResultPending with an empty task id. Otherwise throws Error
  /// "<context>异步提交成功，但返回中没有任务 ID：<short reply>" at once.
  std::string download_result_without_task(const Json& created_payload, const std::string& context,
                                           const std::exception_ptr& creation_download_failure,
                                           const ResultDownload& download);

  std::string provider_;
  std::string api_key_;
  std::string base_url_;
  std::string model_;
  /// Guarded by `size_mutex_`.
  std::string size_;
  std::string quality_;
  std::string output_format_;
  std::string background_;
  int timeout_ = 0;
  int retries_ = 0;
  std::function<void(const std::string&)> log_callback_;
  StopEvent* stop_event_ = nullptr;
  Clock* clock_ = nullptr;
  std::string responses_blocked_host_;
  std::filesystem::path upload_parent_;
  HttpSender send_system_;

  mutable std::mutex size_mutex_;
  /// Guards `consecutive_failures_` and `primary_failure_limit_reached_`; held only
  /// for the limit check, the reset and the count, never during a request.
  mutable std::mutex _route_lock;
  /// Guarded by `_route_lock`.
  long long consecutive_failures_ = 0;
  std::string primary_api_key_;
  std::string primary_model_;
  /// Guarded by `_route_lock`.
  bool primary_failure_limit_reached_ = false;
  /// Key of this client's entries in the per-thread request contexts; unique over the
  /// process's lifetime, so a new client never sees an old client's values.
  std::uint64_t serial_ = 0;
};

/// The prompt followed by two line breaks and the instruction to return the subject
/// alone on a real transparent alpha channel as PNG (trailing white space removed first).
std::string _transparent_background_prompt(std::string_view prompt);

}  // namespace velmar
