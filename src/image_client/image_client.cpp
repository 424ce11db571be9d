/*
 * Takes an image request from its public entry to the provider's call and returns the image bytes.
 * The two generate entries check the key, install the caller's hooks for the current thread, add
 * the transparency paragraph when asked, and choose a branch by provider label; a transparent
 * result is converted after the provider returns. `continue_task` creates nothing: it checks a
 * recorded task against the current route and polls it. Threads sharing a client keep their own
 * request context, found by the client's serial, while the size and the failure counters sit
 * behind mutexes.
 */
#include "image_client/image_client.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <unordered_map>

#include "base/errors.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/ark.h"
#include "image_client/endpoints.h"
#include "image_client/errors.h"
#include "image_client/gemini.h"
#include "image_client/upload_folder.h"
#include "images/format.h"
#include "images/transparency.h"
#include "images/upload.h"
#include "run_options/labels.h"

namespace velmar {

namespace {

// Applied by dropping the references past the ninth: of 12 images the first nine are sent. Gemini
// and Volcengine calls receive the full list.
constexpr std::size_t ROUTE_REFERENCE_LIMIT = 9;
// This only asks the model for transparency; the entries still pass the returned bytes through
// `ensure_transparent_png_bytes`.
constexpr std::string_view TRANSPARENT_PARAGRAPH =
    "强制输出要求：只保留主体，背景必须为真实透明 Alpha "
    "通道；不要白底、灰底、黑底、棋盘格或任何背景色，"
    "边缘干净，以 PNG 返回。";

// Atomic, so that clients built on different threads at the same moment still get different
// serials.
std::atomic<std::uint64_t> next_client_serial{1};

/// The model and base URL of one thread's last route request through one client.
struct RequestContext {
  // Stored stripped and in lower case, for comparing and reporting; the request itself is given
  // the caller's spelling.
  std::string model;
  std::string base_url;
  /// The hooks of the thread's current call; null between calls.
  const ImageCallHooks* hooks = nullptr;
};

/// Request contexts of the calling thread, one per client serial. Thread-local storage
/// ends with its thread, and serials are never reused, so neither a new thread nor a
/// new client at a recycled address can see stale values.
thread_local std::unordered_map<std::uint64_t, RequestContext> t_request_contexts;

// Looks up without inserting; `operator[]` would leave an empty entry in every thread that merely
// asks. The pointer stays valid until this client's entry is erased, since growing an
// unordered_map does not move its elements.
const RequestContext* find_context(std::uint64_t serial) {
  const auto found = t_request_contexts.find(serial);
  return found == t_request_contexts.end() ? nullptr : &found->second;
}

// Turns a loosely typed setting into an int. A value that is no integer throws with the field's
// name, while one outside int's range is clamped: 5000000000 becomes INT_MAX instead of wrapping
// to some other number.
int whole_number(const Json& value, std::string_view what) {
  const std::optional<std::int64_t> number = try_to_int(value);
  if (!number) throw Error(std::string(what) + "不是整数：" + text_form(value));
  if (*number > INT_MAX) return INT_MAX;
  if (*number < INT_MIN) return INT_MIN;
  return static_cast<int>(*number);
}

/// Sets the calling thread's hooks of one client for the length of one call.
class ScopedHooks {
 public:
  // `context_` has to be declared before `previous_`, which is read through it. Only the address
  // of `hooks` is kept, so the hooks must outlive this object.
  ScopedHooks(std::uint64_t serial, const ImageCallHooks& hooks)
      : context_(t_request_contexts[serial]), previous_(context_.hooks) {
    context_.hooks = &hooks;
  }
  // Runs on exceptions too, so no pointer to a finished call's hooks stays behind. Restoring the
  // previous value, not null, lets a call made inside another on the same client give the outer
  // one its hooks back.
  ~ScopedHooks() { context_.hooks = previous_; }
  ScopedHooks(const ScopedHooks&) = delete;
  ScopedHooks& operator=(const ScopedHooks&) = delete;

 private:
  RequestContext& context_;
  const ImageCallHooks* previous_;
};

/// Scheme, host and port of `url`; nullopt when it has no host.
std::optional<std::string> origin_of(std::string_view url) {
  // An address that cannot be parsed gives nullopt instead of throwing, so `continue_task` can
  // refuse it as another route. Paths are left out: two addresses that differ only in their path
  // have the same origin, two with different ports do not.
  try {
    const ParsedUrl parsed = parse_url(strip(url));
    if (parsed.scheme.empty() || parsed.host.empty()) return std::nullopt;
    return parsed.scheme + "://" + parsed.host + ":" + std::to_string(parsed.port);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The two providers that share the OpenAI-compatible route with failover. The comparison is exact,
// which is why the constructor strips the provider's name.
bool is_route_provider(const std::string& provider) {
  return provider == label(Provider::openai) || provider == label(Provider::relay);
}

// Being [[noreturn]], it can end a provider chain without the compiler expecting a result from
// that branch.
[[noreturn]] void raise_unsupported_provider(const std::string& provider) {
  throw Error("不支持的接口类型：" + provider);
}

}  // namespace

// The numeric settings are checked here, so a bad timeout or retry count fails construction and
// not a later request. The primary key and model copy the already stripped members, which the
// class must therefore declare first. A clock passed in is held by pointer and must outlive the
// client.
MultiProviderImageClient::MultiProviderImageClient(const ImageClientSettings& settings)
    : provider_(strip(settings.provider)),
      api_key_(strip(settings.api_key)),
      base_url_(strip(settings.base_url)),
      model_(strip(settings.model)),
      size_(strip(settings.size)),
      quality_(strip(settings.quality)),
      output_format_(strip(settings.output_format)),
      background_(normalize_image_background(settings.background)),
      timeout_(whole_number(settings.timeout, "timeout")),
      retries_(whole_number(settings.retries, "retries")),
      log_callback_(settings.log_callback),
      stop_event_(settings.stop_event),
      clock_(settings.clock != nullptr ? settings.clock : &real_clock()),
      responses_blocked_host_(settings.responses_blocked_host),
      upload_parent_(settings.upload_parent),
      send_system_(settings.send_system),
      primary_api_key_(api_key_),
      primary_model_(model_),
      serial_(next_client_serial.fetch_add(1)) {}

// Erases the entry of the destroying thread. Entries in other threads stay until those threads
// end, but no later client has the serial that would find them.
MultiProviderImageClient::~MultiProviderImageClient() { t_request_contexts.erase(serial_); }

// Returns a copy made under the lock, because `set_size` may run on another thread while a request
// is being built.
std::string MultiProviderImageClient::size() const {
  std::lock_guard lock(size_mutex_);
  return size_;
}

void MultiProviderImageClient::set_size(std::string size) {
  std::lock_guard lock(size_mutex_);
  size_ = strip(size);
}

long long MultiProviderImageClient::consecutive_failures() const {
  std::lock_guard lock(_route_lock);
  return consecutive_failures_;
}

// Takes the same lock as `consecutive_failures`, but separately: values from the two calls may
// belong to different moments.
bool MultiProviderImageClient::primary_failure_limit_reached() const {
  std::lock_guard lock(_route_lock);
  return primary_failure_limit_reached_;
}

std::string MultiProviderImageClient::_route_base_url() const {
  const RequestContext* context = find_context(serial_);
  // An entry may exist with a blank address, for example when `ScopedHooks` has created it and no
  // route request has been made yet; the client's own address then applies.
  if (context != nullptr && !strip(context->base_url).empty()) return strip(context->base_url);
  return strip(base_url_);
}

// Empty when this thread has made no route request through this client; calls to Gemini or
// Volcengine set up hooks but record no model.
std::string MultiProviderImageClient::last_request_model() const {
  const RequestContext* context = find_context(serial_);
  return context == nullptr ? std::string() : to_lower(strip(context->model));
}

// Records the route before sending, so that code running during the request sees the right
// address, and the record remains when the request fails. An empty `base_url` stands for the
// client's own.
std::string MultiProviderImageClient::_call_openai_on_route(
    const std::vector<std::filesystem::path>& image_paths, const std::string& prompt,
    const std::string& api_key, const std::string& model, const std::string& base_url,
    const std::vector<std::filesystem::path>& public_url_sources) {
  RequestContext& context = t_request_contexts[serial_];
  context.model = to_lower(strip(model));
  context.base_url = strip(base_url.empty() ? base_url_ : base_url);
  return _call_openai(image_paths, prompt, api_key, model, public_url_sources);
}

// Hooks belong to the thread that entered the call: work handed to another thread gets null here.
const ImageCallHooks* MultiProviderImageClient::_call_hooks() const {
  const RequestContext* context = find_context(serial_);
  return context == nullptr ? nullptr : context->hooks;
}

// The ID becomes part of a poll address, so only 1 to 128 ASCII letters, digits and "-_.:" pass.
// "task_1" is accepted; "a/b" and "a?b" are refused because they would change the path or start a
// query.
bool is_plain_task_id(std::string_view task_id) {
  if (task_id.empty() || task_id.size() > 128) return false;
  // "." and ".." would be path steps, not a segment.
  if (task_id.find_first_not_of('.') == std::string_view::npos) return false;
  return std::all_of(task_id.begin(), task_id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
}

bool MultiProviderImageClient::wait(double seconds) const {
  return clock_->sleep(seconds, stop_event_);
}

// ---- entries ----

std::string _transparent_background_prompt(std::string_view prompt) {
  // Trailing whitespace goes first, so exactly one blank line separates the prompt from the
  // paragraph.
  return rstrip(prompt) + "\n\n" + std::string(TRANSPARENT_PARAGRAPH);
}

std::string MultiProviderImageClient::generate_from_images(
    const std::vector<std::filesystem::path>& image_paths, const std::string& prompt,
    const ImageCallHooks& hooks) {
  if (api_key_.empty()) throw Error("请先填写 API Key。");
  const ScopedHooks scoped(serial_, hooks);
  std::vector<std::filesystem::path> references = image_paths;
  if (is_route_provider(provider_) && references.size() > ROUTE_REFERENCE_LIMIT) {
    references.resize(ROUTE_REFERENCE_LIMIT);
  }
  // Declared outside the `if` so that the folder outlives the provider's call, which still has to
  // read the prepared files in it.
  std::optional<UploadFolder> folder;
  std::vector<std::filesystem::path> uploads;
  if (!references.empty()) {
    folder.emplace(IMAGE_UPLOAD_FOLDER_PREFIX, upload_parent_);
    uploads = prepare_upload_reference_images(references, folder->path());
  }
  const bool transparent = background_ == "transparent";
  const std::string request_prompt = transparent ? _transparent_background_prompt(prompt) : prompt;

  std::string bytes;
  if (is_route_provider(provider_)) {
    // The original paths go along with the prepared copies on this branch; the other providers get
    // the copies alone.
    bytes = _call_openai_with_failover(uploads, request_prompt, references);
  } else if (provider_ == label(Provider::gemini)) {
    bytes = _call_gemini(uploads, request_prompt);
  } else if (provider_ == label(Provider::volcengine)) {
    bytes = _call_volcengine(uploads, request_prompt);
  } else {
    raise_unsupported_provider(provider_);
  }
  if (transparent) bytes = ensure_transparent_png_bytes(bytes);
  return bytes;  // the upload folder goes with `folder`, on every path
}

// Resumes polling a task created earlier. The provider, the ID's form and the endpoint's origin
// are checked before any request, and a mismatch throws `ContinuedTaskGone` with `not_this_route`.
// Blank provider or endpoint fields in the record are accepted as the current route.
std::string MultiProviderImageClient::continue_task(const StoredTask& stored,
                                                    const ImageCallHooks& hooks) {
  if (api_key_.empty()) throw Error("请先填写 API Key。");
  // The recorded ID has not been checked at this point, so messages show it through
  // `short_api_error` with a limit of 80.
  const std::string shown_id = short_api_error(stored.task_id, 80);
  const auto not_this_route = [&](const std::string& why) {
    return ContinuedTaskGone(GoneReason::not_this_route,
                             "任务记录中的任务不属于当前线路（" + why + "），task_id=" + shown_id);
  };
  // An older record names no route (a pending download of an earlier version): it stands
  // for the current one.
  if (!is_route_provider(provider_) ||
      (!strip(stored.provider).empty() && strip(stored.provider) != provider_)) {
    throw not_this_route("接口类型不同");
  }
  if (!is_plain_task_id(stored.task_id)) throw not_this_route("任务 ID 格式不可用");
  // The poll goes to the current configuration's endpoint; a record never chooses where a
  // request carrying the key goes.
  const std::string edit_url = choose_openai_edit_endpoint(base_url_);
  const std::string generation_url = choose_openai_generation_endpoint(base_url_);
  const std::optional<std::string> current_origin = origin_of(edit_url);
  // Only origins are compared, so a record with another path on the same host and port still
  // matches. A current address without a usable origin is refused even when the record names no
  // endpoint.
  if (!current_origin ||
      (!strip(stored.endpoint).empty() && origin_of(stored.endpoint) != current_origin)) {
    throw not_this_route("接口地址不同");
  }
  // The recorded path decides which kind of task this was; one without "/images/generations", a
  // blank one included, is polled as an image edit.
  const bool generation = contains(to_lower(stored.endpoint), "/images/generations");
  const std::string create_url = generation ? generation_url : edit_url;

  const ScopedHooks scoped(serial_, hooks);
  // No creation request runs here to fill the context, so it is set by hand; `_route_base_url` and
  // `last_request_model` then answer for this task.
  RequestContext& context = t_request_contexts[serial_];
  context.model = to_lower(strip(_model_for_size()));
  context.base_url = base_url_;
  const std::string key = strip(primary_api_key_);
  // Imitates a creation reply that holds nothing but an ID, so the polling code needs no separate
  // way in for resumed tasks.
  Json created = Json::object();
  created["id"] = stored.task_id;
  std::string bytes;
  try {
    bytes = _poll_async_task(created, create_url, generation ? "文生图" : "图生图",
                             {{"Authorization", "Bearer " + key}}, result_download(key, base_url_),
                             &stored);
  } catch (const ContinuedTaskGone& gone) {
    // Caught ahead of the general handler and rebuilt, so the caller keeps the type and the reason
    // while the key is masked in both the message and the ID.
    throw ContinuedTaskGone(gone.reason(), scrub_secret(gone.what(), key),
                            scrub_secret(gone.task_id(), key));
  } catch (...) {
    rethrow_scrubbed(std::current_exception(), key);
  }
  if (background_ == "transparent") bytes = ensure_transparent_png_bytes(bytes);
  return bytes;
}

// Same course as `generate_from_images` without references, so no upload folder is made and the
// shared provider calls get an empty list.
std::string MultiProviderImageClient::generate_from_text(const std::string& prompt,
                                                         const ImageCallHooks& hooks) {
  if (api_key_.empty()) throw Error("请先填写 API Key。");
  const ScopedHooks scoped(serial_, hooks);
  const bool transparent = background_ == "transparent";
  const std::string request_prompt = transparent ? _transparent_background_prompt(prompt) : prompt;
  std::string bytes;
  if (is_route_provider(provider_)) {
    bytes = _call_openai_with_failover({}, request_prompt);
  } else if (provider_ == label(Provider::gemini)) {
    bytes = _call_gemini_text(request_prompt);
  } else if (provider_ == label(Provider::volcengine)) {
    bytes = _call_volcengine({}, request_prompt);
  } else {
    raise_unsupported_provider(provider_);
  }
  if (transparent) bytes = ensure_transparent_png_bytes(bytes);
  return bytes;
}

// ---- other providers ----

namespace {

// Copies the values once per call: a `set_size` during the retries takes effect with the next
// call, not the next attempt.
GeminiSettings gemini_settings(const MultiProviderImageClient& client) {
  return GeminiSettings{.base_url = client.base_url(),
                        .model = client.model(),
                        .api_key = client.api_key(),
                        .size = client.size(),
                        .timeout = client.timeout(),
                        .retries = client.retries()};
}

}  // namespace

std::string MultiProviderImageClient::_call_gemini(
    const std::vector<std::filesystem::path>& image_paths, const std::string& prompt) {
  // Without a sender argument this uses the default system request, which follows the
  // environment's proxy settings; the text call below goes through the client's own
  // `_post_stable`.
  return call_gemini(gemini_settings(*this), image_paths, prompt, *clock_);
}

std::string MultiProviderImageClient::_call_gemini_text(const std::string& prompt) {
  return call_gemini_text(gemini_settings(*this), prompt, *clock_,
                          [this](const HttpRequest& request) { return _post_stable(request); });
}

// Serves both entries: an empty `image_paths` means text alone. The size is read through `size()`
// for its lock.
std::string MultiProviderImageClient::_call_volcengine(
    const std::vector<std::filesystem::path>& image_paths, const std::string& prompt) {
  const ArkSettings settings{.base_url = base_url_,
                             .api_key = api_key_,
                             .model = model_,
                             .size = size(),
                             .quality = quality_,
                             .timeout = timeout_,
                             .retries = retries_};
  return call_volcengine(settings, image_paths, prompt, *clock_);
}

}  // namespace velmar
