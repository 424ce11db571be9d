/*
 * Turns a service's JSON reply into image bytes or a result address. extract_any_image walks the
 * reply and asks own_image at each object it visits, which decodes Base64 or passes an http(s)
 * address to download_result_image; extract_result_url walks in a similar way but stops at the
 * address and sends nothing. A download builds one request, adds the bearer key only if
 * may_send_route_key agrees, and tries the direct sender before the system sender. Two failures
 * are merged into one ResultDownloadError, with the key scrubbed from its text and its cause.
 */
#include "image_client/results.h"

#include <algorithm>
#include <exception>

#include "base/errors.h"
#include "base/hash.h"
#include "base/http.h"
#include "base/json_walk.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "images/vips_image.h"

namespace velmar {

namespace {

// The order is the priority within one record. own_image goes through all of these before
// URL_KEYS, so a record with both usable Base64 and an address causes no download.
constexpr std::string_view BASE64_KEYS[] = {"b64_json", "image_base64", "base64", "b64",
                                            "data_base64"};
constexpr std::string_view URL_KEYS[] = {"url", "image_url", "output_url", "download_url"};
// Here the specific names come before "url", unlike in URL_KEYS: a record with both "url" and
// "result_url" yields the latter.
constexpr std::string_view RESULT_URL_KEYS[] = {"result_url", "output_url", "download_url",
                                                "image_url", "url"};
constexpr std::string_view RESULT_URL_LIST_KEYS[] = {"result_urls", "output_urls", "images"};

bool is_data_uri(std::string_view text) {
  return starts_with(text, "data:image") && text.find(',') != std::string_view::npos;
}

// Needs a text that passed is_data_uri. Without a comma, npos + 1 wraps to 0 and the whole text
// would come back as payload.
std::string_view data_uri_payload(std::string_view text) { return text.substr(text.find(',') + 1); }

bool is_http_address(std::string_view text) {
  return starts_with(text, "http://") || starts_with(text, "https://");
}

/// Standard Base64 with characters outside the alphabet skipped; nullopt when the text
/// is not ASCII or the rest is not whole groups of four.
std::optional<std::string> try_decode_base64(std::string_view text) {
  // The loop variable is unsigned because plain char may be signed; bytes from 0x80 up would then
  // be negative and slip past the comparison.
  for (unsigned char c : text) {
    if (c >= 0x80) return std::nullopt;
  }
  try {
    return base64_decode(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The pointer refers to the string stored inside `object`, so it is valid only while that object
// lives unchanged. A missing member and one of another type, such as null, both give nullptr.
const std::string* member_text(const Json& object, std::string_view key) {
  const Json* value = find_member(object, key);
  if (value == nullptr || !value->is_string()) return nullptr;
  return &value->get_ref<const std::string&>();
}

int default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return -1;
}

HttpRequest download_request(const std::string& url, const ResultDownload& download) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {
      {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36"},
      {"Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8"},
      {"Connection", "close"},
  };
  // The address check stands first on purpose: it parses `url` and throws when that fails. With
  // the key test first, a request without a key would skip the parse and a malformed address would
  // reach the senders.
  if (may_send_route_key(url, download.route_base_url) && !download.request_api_key.empty()) {
    request.headers.push_back({"Authorization", "Bearer " + download.request_api_key});
  }
  request.connect_timeout = 20;
  // A budget of 0 reads for 30 s, 90 stays 90, and 600 is held to 180.
  request.read_timeout = std::min(180, std::max(30, download.timeout));
  return request;
}

/// One route of a result download: the body when it is an image, else throws.
std::string fetch_image_once(const HttpSender& send, const HttpRequest& request,
                             std::string_view key) {
  const HttpResponse response = send(request);
  raise_for_status(response);
  // A success status is not enough, since a login or error page can also arrive with status 200.
  if (!looks_like_image_bytes(response.body)) {
    std::string snippet = scrubbed_api_error(utf8_make_valid(response.body), key, 200);
    if (snippet.empty()) snippet = "空响应";
    // The snippet is already scrubbed, but the Content-Type also comes from the server, so the
    // finished text is scrubbed once more.
    throw Error(scrub_secret("结果图下载内容不是图片 HTTP " + std::to_string(response.status) +
                                 "，Content-Type=" + response.header("Content-Type") +
                                 "，内容片段：" + snippet,
                             key));
  }
  return response.body;
}

/// Whether `bytes`, the start of a body, begin as a PNG, JPEG, GIF or WEBP file.
bool begins_as_image(std::string_view bytes) {
  // Needed because the loop below compares only as many bytes as have arrived; with none, every
  // signature would match.
  if (bytes.empty()) return false;
  for (std::string_view signature : {std::string_view("\x89PNG\r\n\x1a\n"),
                                     std::string_view("\xFF\xD8\xFF"), std::string_view("GIF8")}) {
    // A transfer may break inside the signature, so a shorter body is compared with the
    // signature's beginning: two bytes "\x89P" already count as PNG.
    const std::size_t n = std::min(bytes.size(), signature.size());
    if (bytes.substr(0, n) == signature.substr(0, n)) return true;
  }
  // "WEBP" occupies bytes 8 to 11, so a RIFF body under 12 bytes gets the benefit of the doubt,
  // while a longer one must show it.
  return starts_with(bytes, "RIFF") && (bytes.size() < 12 || bytes.substr(8, 4) == "WEBP");
}

/// Whether a failed route reached an image whose transfer then broke off (see
/// ResultDownloadError::reached_image).
bool reached_image(const std::exception_ptr& failure) {
  // Rethrowing is how the stored exception's type is recovered. A refused status or a body that
  // was not an image lands in the last handler and gives false, since nothing was cut off there.
  try {
    std::rethrow_exception(failure);
  } catch (const HttpTransportError& error) {
    const HttpResponse* head = error.partial_reply();
    if (head == nullptr || head->status < 200 || head->status >= 300) return false;
    // Once any body byte has arrived, the bytes decide and the Content-Type is ignored, so an HTML
    // page labelled as an image does not count.
    if (!head->body.empty()) return begins_as_image(head->body);
    return starts_with(to_lower(strip(head->header("Content-Type"))), "image/");
  } catch (...) {
    return false;
  }
}

/// The image a reply record holds itself (its Base64 keys, URL keys and "data"), without
/// looking into nested values; nullopt when it holds none.
std::optional<std::string> own_image(const Json& object, const ResultDownload& download) {
  for (std::string_view key : BASE64_KEYS) {
    const std::string* value = member_text(object, key);
    if (value == nullptr) continue;
    const std::string trimmed = strip(*value);
    if (trimmed.empty()) continue;
    std::string_view payload = trimmed;
    if (is_data_uri(payload)) payload = data_uri_payload(payload);
    // Text that does not decode moves on to the next key. A decode that yields no bytes is still
    // returned, and extract_any_image decides what that means.
    if (std::optional<std::string> bytes = try_decode_base64(payload)) return bytes;
  }
  for (std::string_view key : URL_KEYS) {
    const std::string* value = member_text(object, key);
    if (value == nullptr || strip(*value).empty()) continue;
    if (is_data_uri(*value)) {
      if (std::optional<std::string> bytes = try_decode_base64(data_uri_payload(*value)))
        return bytes;
    } else if (is_http_address(*value)) {
      // The first http(s) address is final: if its download throws, the exception leaves through
      // the walk and neither later keys nor nested values are tried.
      return download_result_image(*value, download);
    }
  }
  // Plain text under "data" is not guessed to be Base64. An array or object there makes
  // member_text return null, and its contents are left to the walk.
  if (const std::string* data = member_text(object, "data"); data != nullptr && is_data_uri(*data))
    return try_decode_base64(data_uri_payload(*data));
  return std::nullopt;
}

/// Whether `key` names a list of result addresses.
bool is_result_url_list_key(std::string_view key) {
  return std::find(std::begin(RESULT_URL_LIST_KEYS), std::end(RESULT_URL_LIST_KEYS), key) !=
         std::end(RESULT_URL_LIST_KEYS);
}

/// A trimmed text that is an http(s) address, or "".
std::string http_address_in(const Json& value) {
  if (!value.is_string()) return {};
  std::string trimmed = strip(value.get_ref<const std::string&>());
  return is_http_address(trimmed) ? trimmed : std::string();
}

/// (Below: own_result_url and find_result_url call each other for result lists.)
std::string find_result_url(const Json& root, JsonWalkLimits& limits, int root_depth);

/// The result address a record names itself: under a result URL key, or in a list under
/// a result URL list key (whose elements are searched whole, before the record's other
/// values). `depth` is the record's depth in the reply.
std::string own_result_url(const Json& object, JsonWalkLimits& limits, int depth) {
  for (std::string_view key : RESULT_URL_KEYS) {
    const Json* value = find_member(object, key);
    if (value == nullptr) continue;
    std::string address = http_address_in(*value);
    if (!address.empty()) return address;
  }
  // The elements of a list member sit two levels below the record.
  if (depth + 2 > limits.max_depth) return {};
  // With the record at depth 0, the list is at depth 1 and its elements at depth 2. Text elements
  // are taken directly as addresses, others are searched as small replies of their own, with the
  // same limits object passed along.
  for (std::string_view key : RESULT_URL_LIST_KEYS) {
    const Json* list = find_member(object, key);
    if (list == nullptr || !list->is_array()) continue;
    for (const Json& element : *list) {
      std::string address = http_address_in(element);
      if (address.empty()) address = find_result_url(element, limits, depth + 2);
      if (!address.empty()) return address;
    }
  }
  return {};
}

/// The first result address in `root` (at `root_depth` in the reply), within `limits`.
/// Lists under result URL list keys were searched by their record and are not entered
/// again. Nested searches of such lists recurse at most REPLY_WALK_MAX_DEPTH / 2 deep.
std::string find_result_url(const Json& root, JsonWalkLimits& limits, int root_depth) {
  std::string found;
  walk_json(
      root,
      [&](const JsonNode& node) {
        // own_result_url has already searched such a list when its record was visited. Entering it
        // again would search every nested list twice per level, doubling the work with each level
        // of nesting.
        if (node.value.is_array()) {
          return node.is_member() && is_result_url_list_key(node.key()) ? JsonWalkStep::skip
                                                                        : JsonWalkStep::enter;
        }
        // Loose text is never a result here, so an address in a list under some other key is not
        // picked up; it needs one of the known keys.
        if (!node.value.is_object()) return JsonWalkStep::skip;
        found = own_result_url(node.value, limits, node.depth);
        return found.empty() ? JsonWalkStep::enter : JsonWalkStep::stop;
      },
      limits, root_depth);
  return found;
}

}  // namespace

HttpResponse send_stable_request(const HttpRequest& request) {
  // A request that already names the header, as those from download_request do, is sent without
  // copying its body and headers.
  if (has_header(request.headers, "Connection")) return stable_session().send(request);
  HttpRequest copy = request;
  copy.headers.push_back({"Connection", "close"});
  return stable_session().send(copy);
}

HttpResponse send_system_request(const HttpRequest& request) {
  return system_session().send(request);
}

ParsedUrl parse_url(std::string_view url) {
  ParsedUrl parsed;
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return parsed;
  parsed.scheme = to_lower(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  // Cutting the host part off first keeps an "@" or ":" in the path or query from being read as a
  // user or port. When none of the three characters occurs, substr with npos takes the whole rest.
  const std::size_t netloc_end = rest.find_first_of("/?#");
  std::string_view netloc = rest.substr(0, netloc_end);
  if (netloc_end != std::string_view::npos && rest[netloc_end] == '/') {
    std::string_view tail = rest.substr(netloc_end);
    parsed.path = std::string(tail.substr(0, tail.find_first_of("?#")));
  }
  // The last "@" divides user from host, so a user part that itself contains "@" cannot shift the
  // host that may_send_route_key compares.
  const std::size_t at = netloc.rfind('@');
  if (at != std::string_view::npos) {
    parsed.user = std::string(netloc.substr(0, at));
    netloc = netloc.substr(at + 1);
  }
  std::string_view port_text;
  const bool has_open = netloc.find('[') != std::string_view::npos;
  const bool has_close = netloc.find(']') != std::string_view::npos;
  if (has_open != has_close) throw Error("无效的IPv6地址URL：" + url_without_query(url));
  // An IPv6 literal contains colons itself, so its port is looked for only after the closing
  // bracket; splitting at the first colon would cut the address apart.
  if (has_open) {
    const std::size_t open = netloc.find('[');
    const std::size_t close = netloc.find(']');
    if (close < open) throw Error("无效的IPv6地址URL：" + url_without_query(url));
    parsed.host = to_lower(netloc.substr(open + 1, close - open - 1));
    std::string_view after = netloc.substr(close + 1);
    if (starts_with(after, ":")) port_text = after.substr(1);
  } else {
    const std::size_t colon = netloc.find(':');
    parsed.host = to_lower(netloc.substr(0, colon));
    if (colon != std::string_view::npos) port_text = netloc.substr(colon + 1);
  }
  // A host followed by a bare ":" also lands here and gets the scheme's default port.
  if (port_text.empty()) {
    parsed.port = default_port(parsed.scheme);
  } else {
    const bool digits = std::all_of(port_text.begin(), port_text.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    // Five digits at most keep std::stoi within int. Thus 8443 is kept, 70000 becomes -1, and
    // longer or non-numeric text leaves the initial -1.
    if (digits && port_text.size() <= 5) {
      const int value = std::stoi(std::string(port_text));
      parsed.port = value <= 65535 ? value : -1;
    }
  }
  return parsed;
}

bool may_send_route_key(std::string_view url, std::string_view route_base_url) {
  // Parsed outside the try block so that an Error for the target reaches the caller, while a bad
  // route URL merely withholds the key.
  const ParsedUrl target = parse_url(url);
  ParsedUrl route;
  try {
    route = parse_url(strip(route_base_url));
  } catch (const std::exception&) {
    return false;
  }
  // Unknown parts would otherwise equal each other: ports written as 70000 and 80000 both parse to
  // -1.
  if (target.host.empty() || target.port <= 0) return false;
  // The user part must match as well. Ports are compared after defaults are filled in, so an https
  // URL with port 443 written out equals one without a port.
  if (target.scheme != route.scheme || target.host != route.host || target.port != route.port ||
      target.user != route.user) {
    return false;
  }
  return target.scheme == "https" || (target.scheme == "http" && is_loopback_url_host(target.host));
}

bool looks_like_image_bytes(const std::string& bytes) {
  const std::string_view b(bytes);
  // Known signatures are accepted without decoding, so a true result does not prove that the rest
  // of the file is intact.
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return true;
  if (starts_with(b, "\xFF\xD8\xFF")) return true;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return true;
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return true;
  if (b.empty()) return false;
  // Markup and JSON are turned away before the codec sees them, which also excludes SVG text
  // beginning with "<". Leading white space is stripped so that an indented page is recognised
  // too.
  const std::string head = strip(b.substr(0, 64));
  if (starts_with(head, "<") || starts_with(head, "{") || starts_with(head, "[")) return false;
  try {
    (void)decode_image_bytes(bytes, ReadOrder::sequential);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string download_result_image(const std::string& url, const ResultDownload& download) {
  // Built before both try blocks, so a parse failure goes straight to the caller instead of
  // counting as a failed route.
  const HttpRequest request = download_request(url, download);
  // The conditional produces a temporary, a copy of the configured sender or the default one;
  // binding it to a const reference keeps it alive until the function returns.
  const HttpSender& direct =
      download.send_direct ? download.send_direct : HttpSender(send_stable_request);
  const HttpSender& system =
      download.send_system ? download.send_system : HttpSender(send_system_request);
  // Kept beyond its handler because the direct failure is needed again if the system route fails:
  // for the combined text and for reached_image.
  std::exception_ptr direct_failure;
  try {
    return fetch_image_once(direct, request, download.request_api_key);
  } catch (const std::exception&) {
    direct_failure = std::current_exception();
  }
  try {
    return fetch_image_once(system, request, download.request_api_key);
  } catch (const std::exception&) {
    const std::exception_ptr system_failure = std::current_exception();
    const std::string text =
        "结果图直连和系统网络路由均下载失败；直连=" +
        scrubbed_api_error(direct_failure, download.request_api_key) +
        "；系统路由=" + scrubbed_api_error(system_failure, download.request_api_key);
    // One route that got as far as an image is enough for the flag, even though only the system
    // route's failure becomes the cause.
    throw ResultDownloadError(scrub_secret(text, download.request_api_key), url,
                              reached_image(direct_failure) || reached_image(system_failure),
                              scrub_secret_from_chain(system_failure, download.request_api_key));
  }
}

std::string result_address_for_text(std::string_view url) {
  ParsedUrl parsed;
  try {
    parsed = parse_url(url);
  } catch (const std::exception&) {
    return url_without_query(url);
  }
  if (parsed.host.empty()) return url_without_query(url);
  // parse_url drops the brackets of an IPv6 host. They are put back so that a port can be told
  // from the address: host ::1 with port 8080 reads [::1]:8080.
  std::string text = contains(parsed.host, ":") ? "[" + parsed.host + "]" : parsed.host;
  if (parsed.port > 0 && parsed.port != default_port(parsed.scheme))
    text += ":" + std::to_string(parsed.port);
  return text + parsed.path;
}

std::optional<std::string> extract_any_image(const Json& obj, const ResultDownload& download) {
  std::optional<std::string> found;
  walk_json(obj, [&](const JsonNode& node) {
    if (node.value.is_array()) return JsonWalkStep::enter;
    if (!node.value.is_object()) return JsonWalkStep::skip;
    // May download, so this walk can block on the network and throw; a throw ends the search.
    std::optional<std::string> own = own_image(node.value, download);
    if (!own) return JsonWalkStep::enter;
    // Empty bytes end this record's search; only the whole reply's record gives them back.
    if (own->empty() && node.depth > 0) return JsonWalkStep::skip;
    found = std::move(own);
    return JsonWalkStep::stop;
  });
  return found;
}

std::string extract_result_url(const Json& obj) {
  JsonWalkLimits limits;
  return find_result_url(obj, limits, 0);
}

std::string extract_first_url(std::string_view text) {
  // Works on code points because the full-width stops take three bytes each in UTF-8 and could not
  // be compared as single chars.
  const std::u32string points = utf8_decode(text);
  auto stops = [](char32_t c) {
    return is_space(c) || c == U'"' || c == U'\'' || c == U'<' || c == U'>' || c == U'，' ||
           c == U'。' || c == U'；';
  };
  const std::u32string http = U"http";
  for (std::size_t i = 0; i + 7 <= points.size(); ++i) {
    if (points.compare(i, 4, http) != 0) continue;
    std::size_t j = i + 4;
    if (j < points.size() && points[j] == U's') ++j;
    if (points.compare(j, 3, U"://") != 0) continue;
    std::size_t end = j + 3;
    while (end < points.size() && !stops(points[end])) ++end;
    if (end > j + 3) return utf8_encode(std::u32string_view(points).substr(i, end - i));
  }
  return {};
}

// This overload and the next give strings and literals an exact match; otherwise they could
// convert to either string_view or Json and the call would be ambiguous.
std::string extract_first_url(const std::string& text) {
  return extract_first_url(std::string_view(text));
}

// Building a string_view from a null pointer is undefined, so null is read as an empty text.
std::string extract_first_url(const char* text) {
  return extract_first_url(std::string_view(text == nullptr ? "" : text));
}

std::string extract_first_url(const Json& value) {
  // For an object or array the search runs over its text form, where the closing quote of a string
  // value ends the address.
  if (!is_truthy(value)) return {};
  return extract_first_url(value.is_string() ? value.get_ref<const std::string&>()
                                             : text_form(value));
}

}  // namespace velmar
