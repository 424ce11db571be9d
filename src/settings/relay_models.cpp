/*
 * Asks a relay for its model names and merges them into a provider's personal list. The inputs and
 * the destination of the key are checked before a request is made; then up to two list addresses
 * are tried in turn, and names are gathered from the objects of the reply. A failed request
 * becomes the result's reason instead of an exception, and `relay_fetch_notice` turns the outcome
 * into the message for the user. State and window change only after names were found, and the save
 * callback runs last.
 */
#include "settings/relay_models.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/http.h"
#include "base/json_walk.h"
#include "base/text.h"
#include "image_client/errors.h"
#include "records/provider_tables.h"
#include "runtime/endpoint_security.h"
#include "settings/relay_root.h"
#include "settings/settings_record.h"

namespace velmar {

namespace {

// Characters of an error reply shown as the reason.
constexpr std::size_t ERROR_REPLY_CHARACTERS = 300;

// The keys whose text values are model names, in the order they are read.
constexpr std::array<const char*, 3> NAME_KEYS = {"model", "id", "name"};

// The body of one GET, read up to `limit` bytes (a longer body fails the request).
HttpResponse get_capped(const HttpRequest& request, std::size_t limit) {
  std::string body;
  HttpStreamSink sink;
  sink.on_chunk = [&body, limit](std::string_view piece) {
    // The sum is tested before the piece is added, so the body does not grow past the limit; a
    // reply of exactly `limit` bytes still passes.
    if (body.size() + piece.size() > limit) {
      throw Error("模型列表回复超过 " + std::to_string(limit) + " 字节，已停止读取");
    }
    body.append(piece);
  };
  HttpResponse response = system_session().stream(request, sink);
  // The pieces went to the sink, so the collected text is put into the response here for the
  // caller to read as usual.
  response.body = std::move(body);
  return response;
}

// Where a request goes: scheme, host and port.
struct Origin {
  std::string scheme;
  std::string host;
  // -1 stands for a port not yet known; an origin that still has it at the end is rejected.
  int port = -1;
  // All three fields count, so http and https on the same host are different origins.
  bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https URL; nothing for any other text, and for an
// address with user information (a relay address never needs one).
std::optional<Origin> origin_of(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  Origin origin;
  // Scheme and host are lower-cased because both are case-insensitive in a URL and the origins are
  // compared as plain text.
  origin.scheme = to_lower(url.substr(0, separator));
  std::string_view authority = url.substr(separator + 3);
  // The authority ends at the first of these characters, so an "@" or ":" later in the path or
  // query does not affect the checks below.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port;
  // An IPv6 address contains colons itself, so the port is looked for after the bracket:
  // "[::1]:8080" gives host "::1" and port 8080.
  if (starts_with(authority, "[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    origin.host = to_lower(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !starts_with(after, ":")) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    origin.host = to_lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (origin.host.empty()) return std::nullopt;
  if (port.empty()) {
    if (origin.scheme == "https") origin.port = 443;
    // Five digits are at most 99999, which `std::stoi` can hold; the range test below then rejects
    // values above 65535. A port with other characters leaves -1.
    if (origin.scheme == "http") origin.port = 80;
  } else if (port.size() <= 5 &&
             std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    origin.port = std::stoi(std::string(port));
  }
  if (origin.port <= 0 || origin.port > 65535) return std::nullopt;
  return origin;
}

// Where the key may not go, as an outcome; names_found when it may.
RelayFetchOutcome key_refusal(std::string_view list_url, std::string_view key,
                              const BuiltinServices& services) {
  const std::optional<Origin> target = origin_of(list_url);
  // The built-in key may go only to the origin of the built-in edit address. `!target` is tested
  // separately because two empty optionals compare equal, so two unreadable addresses would
  // otherwise count as a match.
  if (!services.builtin_api_key.empty() && key == services.builtin_api_key &&
      (!target || target != origin_of(strip(services.builtin_edit_url)))) {
    return RelayFetchOutcome::foreign_host;
  }
  // Any other key may go to a host of the user's choice, provided the address can be read and
  // passes the endpoint check.
  if (!target || !is_secure_endpoint_url(list_url)) return RelayFetchOutcome::insecure_host;
  return RelayFetchOutcome::names_found;
}

/// A relay reply parsed; a body that is no JSON (or nests too deep) says so.
Json parse_relay_reply(std::string_view body) {
  try {
    return parse_json(body);
  } catch (const Error& error) {
    // The prefix tells the user that the relay did answer but not with JSON; the fetch loop
    // catches this error and keeps its text as the reason.
    throw Error(std::string("回复不是有效的 JSON：") + error.what());
  }
}

void lock_relay_modes(ProviderWindow& window) {
  window.set_cost_mode(std::string(LOCKED_COST_MODE));
  window.set_generation_mode(std::string(LOCKED_GENERATION_MODE));
  window.set_mode_boxes_state("disabled");
}

}  // namespace

// `names` and `seen` are carried over from call to call, so `limit` bounds the total and a name
// already taken from one reply is not repeated from the next.
void collect_model_names(const Json& reply, std::vector<std::string>& names,
                         std::set<std::string>& seen, std::size_t limit) {
  walk_json(reply, [&](const JsonNode& node) {
    if (names.size() >= limit) return JsonWalkStep::stop;
    const Json& value = node.value;
    if (!value.is_object()) return JsonWalkStep::enter;
    // One object can give several names: {"id": "a", "name": "A"} yields "a" and then "A". A
    // member that is not text is skipped here, but the walk still enters it and may find names
    // deeper down.
    for (const char* key : NAME_KEYS) {
      const auto member = value.find(key);
      if (member == value.end() || !member->is_string()) continue;
      std::string name = strip(member->get_ref<const std::string&>());
      if (name.empty() || !seen.insert(name).second) continue;
      names.push_back(std::move(name));
      if (names.size() >= limit) return JsonWalkStep::stop;
    }
    return JsonWalkStep::enter;
  });
}

RelayModelList fetch_relay_model_list(std::string_view provider, std::string_view base_url,
                                      std::string_view api_key, const BuiltinServices& services,
                                      const RelayFetchOptions& options) {
  RelayModelList list;
  const std::string url = strip(base_url);
  const std::string key = strip(api_key);
  const std::string root = _relay_root(url);
  // The first check that fails decides the outcome, so a missing address is reported before a
  // missing key.
  if (provider != BUILTIN_PROVIDER) {
    list.outcome = RelayFetchOutcome::not_relay;
  } else if (url.empty()) {
    list.outcome = RelayFetchOutcome::no_endpoint;
  } else if (key.empty()) {
    list.outcome = RelayFetchOutcome::no_key;
  } else if (root.empty()) {
    list.outcome = RelayFetchOutcome::no_root;
  }
  // `no_names` also serves as the value for "no objection so far"; any other outcome here was set
  // by one of the checks above.
  if (list.outcome != RelayFetchOutcome::no_names) return list;

  std::string trimmed_root = root;
  while (!trimmed_root.empty() && trimmed_root.back() == '/') trimmed_root.pop_back();
  const std::array<std::string, 2> urls = {trimmed_root + std::string(RELAY_IMAGE_MODELS_PATH),
                                           trimmed_root + std::string(RELAY_ALL_MODELS_PATH)};
  // Both addresses are built on the same root, so one check is made for the pair, before the key
  // is put into a header.
  const RelayFetchOutcome refusal = key_refusal(urls[0], key, services);
  if (refusal != RelayFetchOutcome::names_found) {
    list.outcome = refusal;
    return list;
  }

  std::set<std::string> seen;
  for (const std::string& list_url : urls) {
    list.asked.push_back(list_url);
    // The catch lies inside the loop, so a time-out, an oversized reply or bad JSON from the first
    // address still lets the second be asked.
    try {
      HttpRequest request{.method = "GET", .url = list_url};
      request.headers.push_back({"Authorization", "Bearer " + key});
      request.connect_timeout = options.timeout;
      request.read_timeout = options.timeout;
      const HttpResponse response = get_capped(request, options.body_limit);
      if (response.status >= 400) {
        // The reply may hold bytes that are not UTF-8; it is made valid first so that the cut can
        // count whole characters.
        list.reason = "HTTP " + std::to_string(response.status) + ": " +
                      utf8_substr(utf8_make_valid(response.body), 0, ERROR_REPLY_CHARACTERS);
      } else {
        collect_model_names(parse_relay_reply(response.body), list.names, seen, options.name_limit);
      }
    } catch (const std::exception& error) {
      list.reason = error.what();
    }
    // An error reply may quote the key it was sent, and the reason is shown to the user, so the
    // key is removed from it. A reply that parses but holds no names leaves an earlier reason
    // standing.
    list.reason = scrub_secret(list.reason, key);
    // The second address is asked only when the first gave no names.
    if (!list.names.empty()) break;
  }
  list.outcome = list.names.empty() ? RelayFetchOutcome::no_names : RelayFetchOutcome::names_found;
  return list;
}

Notice relay_fetch_notice(const RelayModelList& list) {
  auto warning = [](std::string_view text) {
    return Notice{NoticeKind::warning, "提示", std::string(text)};
  };
  switch (list.outcome) {
    case RelayFetchOutcome::not_relay:
      return Notice{NoticeKind::information, "提示", std::string(RELAY_ONLY_TEXT)};
    case RelayFetchOutcome::no_endpoint:
      return warning(RELAY_NO_ENDPOINT_TEXT);
    case RelayFetchOutcome::no_key:
      return warning(RELAY_NO_KEY_TEXT);
    case RelayFetchOutcome::no_root:
      return warning(RELAY_NO_ROOT_TEXT);
    case RelayFetchOutcome::foreign_host:
      return warning(RELAY_FOREIGN_HOST_TEXT);
    case RelayFetchOutcome::insecure_host:
      return warning(RELAY_INSECURE_HOST_TEXT);
    case RelayFetchOutcome::no_names:
      return warning(std::string(RELAY_NO_NAMES_TEXT) + "\n原因：" +
                     (list.reason.empty() ? std::string(RELAY_UNKNOWN_REASON) : list.reason));
    case RelayFetchOutcome::names_found:
      break;
  }
  // The number is that of the names read, including those the list already had, so it can exceed
  // what `add_relay_models` added.
  return Notice{NoticeKind::information, "成功",
                "已读取 " + std::to_string(list.names.size()) + " 个模型，并加入模型列表。"};
}

std::size_t add_relay_models(ProviderState& state, std::string_view provider,
                             const std::vector<std::string>& names) {
  const std::string key(provider);
  // Indexing creates the entry when the provider has none, and the next line turns that null, or
  // any other value that is no list, into an empty list.
  Json& personal = state.custom_model_options[key];
  if (!personal.is_array()) personal = Json::array();
  const std::vector<std::string_view> builtin = builtin_model_options_for(provider);
  std::size_t added = 0;
  for (const std::string& name : names) {
    if (std::find(builtin.begin(), builtin.end(), name) != builtin.end()) continue;
    // Names added earlier in this loop are in `personal` too, so {"a", "a"} adds one entry and
    // returns 1. The comparison is exact; names from a fetch arrive trimmed.
    if (std::find(personal.begin(), personal.end(), Json(name)) != personal.end()) continue;
    personal.push_back(name);
    ++added;
  }
  return added;
}

Notice fetch_relay_models(std::string_view provider, ProviderState& state, ProviderWindow& window,
                          const std::function<void()>& save_models_only,
                          const RelayFetchOptions& options) {
  const RelayModelList list = fetch_relay_model_list(provider, window.base_url(), window.api_key(),
                                                     *builtin_services(), options);
  // Any other outcome leaves state and window untouched and is just reported.
  if (list.outcome != RelayFetchOutcome::names_found) return relay_fetch_notice(list);
  add_relay_models(state, provider, list.names);
  // Keeps the user's current model and fills in the default only when the variable is blank.
  refresh_model_options(state, window, provider, true);
  lock_relay_modes(window);
  // Saving comes after the merge so that the callback finds the new names in the state; an empty
  // callback skips it.
  if (save_models_only) save_models_only();
  return relay_fetch_notice(list);
}

}  // namespace velmar
