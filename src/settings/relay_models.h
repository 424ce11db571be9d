#pragma once

// The relay's model list: the model names that the built-in relay offers, read from its
// own model-list interface under the relay root ("/v1/skills/models?type=image", then
// "?type=image,video,audio", with the key as a bearer token) and added to the relay's
// personal model list. The reply is read with caps (body size, name count) and a depth
// limit, and a key goes only where it belongs: the built-in key only to the built-in
// relay's scheme, host and port, any key only over https (plain http on loopback only).
//
// Event-loop thread (the requests block it for up to 2 × 30 s, as the model dialog
// expects).

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "records/builtin_services.h"
#include "settings/provider_state.h"
#include "settings/provider_window.h"

namespace velmar {

/// The paths of the model list under the relay root, in the order asked.
inline constexpr std::string_view RELAY_IMAGE_MODELS_PATH = "/v1/skills/models?type=image";
inline constexpr std::string_view RELAY_ALL_MODELS_PATH =
    "/v1/skills/models?type=image,video,audio";

inline constexpr std::string_view RELAY_ONLY_TEXT = "只有当前兼容接口支持一键读取模型。";
inline constexpr std::string_view RELAY_NO_ENDPOINT_TEXT = "请先填写接口地址。";
inline constexpr std::string_view RELAY_NO_KEY_TEXT = "请先填写接口 API Key。";
inline constexpr std::string_view RELAY_NO_ROOT_TEXT = "无法识别接口根地址，请检查接口地址。";
inline constexpr std::string_view RELAY_FOREIGN_HOST_TEXT =
    "接口地址不是内置接口的地址，已停止读取模型列表，内置密钥不会发往其他地址。";
inline constexpr std::string_view RELAY_INSECURE_HOST_TEXT =
    "接口地址不是 https 地址，已停止读取模型列表，密钥不会以明文发送。";
inline constexpr std::string_view RELAY_NO_NAMES_TEXT =
    "没有读取到模型列表。你仍然可以手动输入模型名。";
inline constexpr std::string_view RELAY_UNKNOWN_REASON = "未知错误";

/// The kind of message box.
enum class NoticeKind { information, warning, error };

/// A message box to show: kind, title and text.
struct Notice {
  NoticeKind kind = NoticeKind::information;
  std::string title;
  std::string text;
  bool operator==(const Notice&) const = default;
};

/// Limits of one fetch.
struct RelayFetchOptions {
  /// Seconds for connecting and for waiting on the reply, each request.
  double timeout = 30;
  /// Bytes of one reply body read at most; a longer body counts as a failed request.
  std::size_t body_limit = 4 * 1024 * 1024;
  /// Distinct names collected at most (the rest of the reply is not read).
  std::size_t name_limit = 5000;
};

/// How a fetch ended.
enum class RelayFetchOutcome {
  not_relay,      ///< the provider is not "中转站"; nothing sent
  no_endpoint,    ///< the endpoint URL is empty; nothing sent
  no_key,         ///< the key is empty; nothing sent
  no_root,        ///< the relay root is empty; nothing sent
  foreign_host,   ///< the built-in key would leave the built-in relay; nothing sent
  insecure_host,  ///< the key would travel without https off loopback; nothing sent
  no_names,       ///< both replies gave no name
  names_found,
};

/// The result of asking the relay.
struct RelayModelList {
  RelayFetchOutcome outcome = RelayFetchOutcome::no_names;
  /// The distinct names found, in found order.
  std::vector<std::string> names;
  /// The last failed request's text ("HTTP 404: ...", a transport or decoder message),
  /// keys scrubbed; "" when none failed.
  std::string reason;
  /// The list URLs asked, in order.
  std::vector<std::string> asked;
};

/// The `collect` walk: for every record of `reply` (depth first, a record's own names
/// before its members'), the text values of "model", "id" and "name", in this order,
/// trimmed, appended when not empty and not yet in `seen`; down to the reply depth limit
/// and until `names` holds `limit` names.
void collect_model_names(const Json& reply, std::vector<std::string>& names,
                         std::set<std::string>& seen, std::size_t limit);

/// The preconditions (relay provider, endpoint, key, root, where the key may go) and the
/// two GETs, stopping at the first reply that yields names. `services` gives the built-in
/// key and the built-in relay's edit endpoint.
RelayModelList fetch_relay_model_list(std::string_view provider, std::string_view base_url,
                                      std::string_view api_key, const BuiltinServices& services,
                                      const RelayFetchOptions& options = {});

/// The message box for a fetch: "提示" for each refusal and for no names (with
/// "原因：" and the reason, or "未知错误"), "成功" with the count of distinct names found.
Notice relay_fetch_notice(const RelayModelList& list);

/// Appends to `provider`'s personal list (created when missing) every name that is
/// neither a built-in model of the provider nor already personal; returns how many.
std::size_t add_relay_models(ProviderState& state, std::string_view provider,
                             const std::vector<std::string>& names);

/// `fetch_relay_models`: asks the relay behind `window`'s endpoint with its key (both
/// trimmed); when names were found, adds them, refreshes the model options keeping the
/// current model, locks the relay's cost and generation modes and calls
/// `save_models_only` (whose error reaches the caller). Returns the box to show.
Notice fetch_relay_models(std::string_view provider, ProviderState& state, ProviderWindow& window,
                          const std::function<void()>& save_models_only,
                          const RelayFetchOptions& options = {});

}  // namespace velmar
