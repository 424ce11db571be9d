#include "image_client/results.h"

#include <algorithm>
#include <exception>

#include "base/errors.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "images/vips_image.h"

namespace velmar {

namespace {

constexpr std::string_view BASE64_KEYS[] = {"b64_json", "image_base64", "base64", "b64",
                                            "data_base64"};
constexpr std::string_view URL_KEYS[] = {"url", "image_url", "output_url", "download_url"};
constexpr std::string_view RESULT_URL_KEYS[] = {"result_url", "output_url", "download_url",
                                                "image_url", "url"};
constexpr std::string_view RESULT_URL_LIST_KEYS[] = {"result_urls", "output_urls", "images"};

bool is_data_uri(std::string_view text) {
  return starts_with(text, "data:image") && text.find(',') != std::string_view::npos;
}

std::string_view data_uri_payload(std::string_view text) { return text.substr(text.find(',') + 1); }

bool is_http_address(std::string_view text) {
  return starts_with(text, "http://") || starts_with(text, "https://");
}

/// Standard Base64 with characters outside the alphabet skipped; nullopt when the text
/// is not ASCII or the rest is not whole groups of four.
std::optional<std::string> try_decode_base64(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return std::nullopt;
  }
  try {
    return base64_decode(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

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
  if (may_send_route_key(url, download.route_base_url) && !download.request_api_key.empty()) {
    request.headers.push_back({"Authorization", "Bearer " + download.request_api_key});
  }
  request.connect_timeout = 20;
  request.read_timeout = std::min(180, std::max(30, download.timeout));
  return request;
}

/// One route of a result download: the body when it is an image, else throws.
std::string fetch_image_once(const HttpSender& send, const HttpRequest& request,
                             std::string_view key) {
  const HttpResponse response = send(request);
  raise_for_status(response);
  if (!looks_like_image_bytes(response.body)) {
    std::string snippet = short_api_error(utf8_make_valid(response.body), 200);
    if (snippet.empty()) snippet = "空响应";
    throw Error(scrub_secret("结果图下载内容不是图片 HTTP " + std::to_string(response.status) +
                                 "，Content-Type=" + response.header("Content-Type") +
                                 "，内容片段：" + snippet,
                             key));
  }
  return response.body;
}

}  // namespace

HttpResponse send_stable_request(const HttpRequest& request) {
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
  const std::size_t netloc_end = rest.find_first_of("/?#");
  std::string_view netloc = rest.substr(0, netloc_end);
  if (netloc_end != std::string_view::npos && rest[netloc_end] == '/') {
    std::string_view tail = rest.substr(netloc_end);
    parsed.path = std::string(tail.substr(0, tail.find_first_of("?#")));
  }
  const std::size_t at = netloc.rfind('@');
  if (at != std::string_view::npos) {
    parsed.user = std::string(netloc.substr(0, at));
    netloc = netloc.substr(at + 1);
  }
  std::string_view port_text;
  const bool has_open = netloc.find('[') != std::string_view::npos;
  const bool has_close = netloc.find(']') != std::string_view::npos;
  if (has_open != has_close) throw Error("无效的IPv6地址URL：" + url_without_query(url));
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
  if (port_text.empty()) {
    parsed.port = default_port(parsed.scheme);
  } else {
    const bool digits = std::all_of(port_text.begin(), port_text.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (digits && port_text.size() <= 5) {
      const int value = std::stoi(std::string(port_text));
      parsed.port = value <= 65535 ? value : -1;
    }
  }
  return parsed;
}

bool is_loopback_host(std::string_view host) {
  const std::string lowered = to_lower(host);
  return lowered == "localhost" || lowered == "::1" || starts_with(lowered, "127.");
}

bool may_send_route_key(std::string_view url, std::string_view route_base_url) {
  const ParsedUrl target = parse_url(url);
  ParsedUrl route;
  try {
    route = parse_url(strip(route_base_url));
  } catch (const std::exception&) {
    return false;
  }
  if (target.host.empty() || target.port <= 0) return false;
  if (target.scheme != route.scheme || target.host != route.host || target.port != route.port ||
      target.user != route.user) {
    return false;
  }
  return target.scheme == "https" || (target.scheme == "http" && is_loopback_host(target.host));
}

bool looks_like_image_bytes(const std::string& bytes) {
  const std::string_view b(bytes);
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return true;
  if (starts_with(b, "\xFF\xD8\xFF")) return true;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return true;
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return true;
  if (b.empty()) return false;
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
  const HttpRequest request = download_request(url, download);
  const HttpSender& direct =
      download.send_direct ? download.send_direct : HttpSender(send_stable_request);
  const HttpSender& system =
      download.send_system ? download.send_system : HttpSender(send_system_request);
  std::exception_ptr direct_failure;
  try {
    return fetch_image_once(direct, request, download.request_api_key);
  } catch (const std::exception&) {
    direct_failure = std::current_exception();
  }
  try {
    return fetch_image_once(system, request, download.request_api_key);
  } catch (const std::exception&) {
    const std::string text =
        "结果图直连和系统网络路由均下载失败；直连=" + short_api_error(direct_failure) +
        "；系统路由=" + short_api_error(std::current_exception());
    throw Error(scrub_secret(text, download.request_api_key), std::current_exception());
  }
}

std::optional<std::string> extract_any_image(const Json& obj, const ResultDownload& download) {
  if (obj.is_object()) {
    for (std::string_view key : BASE64_KEYS) {
      const std::string* value = member_text(obj, key);
      if (value == nullptr) continue;
      const std::string trimmed = strip(*value);
      if (trimmed.empty()) continue;
      std::string_view payload = trimmed;
      if (is_data_uri(payload)) payload = data_uri_payload(payload);
      if (std::optional<std::string> bytes = try_decode_base64(payload)) return bytes;
    }
    for (std::string_view key : URL_KEYS) {
      const std::string* value = member_text(obj, key);
      if (value == nullptr || strip(*value).empty()) continue;
      if (is_data_uri(*value)) {
        if (std::optional<std::string> bytes = try_decode_base64(data_uri_payload(*value)))
          return bytes;
      } else if (is_http_address(*value)) {
        return download_result_image(*value, download);
      }
    }
    if (const std::string* data = member_text(obj, "data"); data != nullptr && is_data_uri(*data)) {
      if (std::optional<std::string> bytes = try_decode_base64(data_uri_payload(*data)))
        return bytes;
    }
    for (const auto& item : obj.items()) {
      std::optional<std::string> nested = extract_any_image(item.value(), download);
      if (nested && !nested->empty()) return nested;
    }
    return std::nullopt;
  }
  if (obj.is_array()) {
    for (const Json& element : obj) {
      std::optional<std::string> nested = extract_any_image(element, download);
      if (nested && !nested->empty()) return nested;
    }
  }
  return std::nullopt;
}

std::string extract_result_url(const Json& obj) {
  if (obj.is_object()) {
    for (std::string_view key : RESULT_URL_KEYS) {
      const std::string* value = member_text(obj, key);
      if (value == nullptr) continue;
      std::string trimmed = strip(*value);
      if (is_http_address(trimmed)) return trimmed;
    }
    for (std::string_view key : RESULT_URL_LIST_KEYS) {
      const Json* list = find_member(obj, key);
      if (list == nullptr || !list->is_array()) continue;
      for (const Json& element : *list) {
        if (element.is_string()) {
          std::string trimmed = strip(element.get_ref<const std::string&>());
          if (is_http_address(trimmed)) return trimmed;
        }
        std::string nested = extract_result_url(element);
        if (!nested.empty()) return nested;
      }
    }
    for (const auto& item : obj.items()) {
      std::string nested = extract_result_url(item.value());
      if (!nested.empty()) return nested;
    }
    return {};
  }
  if (obj.is_array()) {
    for (const Json& element : obj) {
      std::string nested = extract_result_url(element);
      if (!nested.empty()) return nested;
    }
  }
  return {};
}

std::string extract_first_url(std::string_view text) {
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

std::string extract_first_url(const std::string& text) {
  return extract_first_url(std::string_view(text));
}

std::string extract_first_url(const char* text) {
  return extract_first_url(std::string_view(text == nullptr ? "" : text));
}

std::string extract_first_url(const Json& value) {
  if (!is_truthy(value)) return {};
  return extract_first_url(value.is_string() ? value.get_ref<const std::string&>()
                                             : text_form(value));
}

}  // namespace velmar
