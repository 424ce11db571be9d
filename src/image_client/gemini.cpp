/*
 * Asks Gemini for an image and returns its decoded bytes, through generateContent when reference
 * images may be given and through interactions for a prompt alone. The two public calls supply a
 * one-shot function to a shared retry loop; that function posts a request, throws on an error
 * status or a reply without an image, and otherwise decodes the Base64 data. The API key travels
 * in a header, and error texts are scrubbed of it because they quote the reply.
 */
#include "image_client/gemini.h"

#include <exception>

#include "base/errors.h"
#include "base/hash.h"
#include "base/json_walk.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "images/size_presets.h"
#include "images/upload.h"

namespace velmar {

namespace {

/// `text` with every byte outside the unreserved URL characters written as %XX.
std::string percent_encode_segment(std::string_view text) {
  // Each escaped byte becomes two hex digits, high half first: "/" is 0x2F and gives "%2F".
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a UTF-8 byte such as 0xC3 would be negative as a signed char, and
  // the shift would then index outside HEX.
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

/// Standard Base64 of a reply's image; throws Error for text that does not decode (a value
/// that is no text is quoted with `key` scrubbed first).
std::string decode_image_base64(const Json& data, std::string_view key = {}) {
  if (!data.is_string())
    throw Error("图片数据不是Base64文本：" + scrubbed_api_error(data, key, 200));
  const std::string& text = data.get_ref<const std::string&>();
  // Text outside ASCII is rejected before decoding, so it gets this message. With a signed char
  // the comparison could not be true.
  for (unsigned char c : text) {
    if (c >= 0x80) throw Error("图片数据不是有效的Base64文本");
  }
  return base64_decode(text);
}

/// The image a reply record holds itself: {"type": "image", "data": …}, or "data" of its
/// "output_image" ("outputImage") record; nullopt when it holds none. Throws Error for
/// data that is not Base64.
std::optional<std::string> own_gemini_image(const Json& object) {
  const Json* type = find_member(object, "type");
  const Json* data = find_member(object, "data");
  if (type != nullptr && type->is_string() && *type == "image" && data != nullptr &&
      data->is_string()) {
    return decode_image_base64(*data);
  }
  const Json* output = find_member(object, "output_image");
  // The snake-case name wins; the camel-case one is read only if the first is missing or falsy,
  // such as null or an empty object.
  if (output == nullptr || !is_truthy(*output)) output = find_member(object, "outputImage");
  if (output != nullptr && output->is_object()) {
    const Json* inner = find_member(*output, "data");
    if (inner != nullptr && inner->is_string()) return decode_image_base64(*inner);
  }
  return std::nullopt;
}

// The body as compact JSON, or as text with invalid UTF-8 repaired when it does not parse. An HTML
// error page thus still reaches the message instead of being replaced by a parse error.
std::string written_out(const std::string& body) {
  try {
    return json_compact(parse_json(body, /*allow_bom=*/true));
  } catch (const std::exception&) {
    return utf8_make_valid(body);
  }
}

/// Runs `attempt` up to retries + 1 times with pauses of 2 × n seconds.
template <typename Attempt>
std::string with_attempts(int retries, const std::string& key, Clock& clock, Attempt attempt) {
  // Checked before the loop because the loop would still send one request for a negative count.
  if (retries < 0) throw Error("Gemini重试次数无效（" + std::to_string(retries) + "），未发送请求");
  // With retries = 2, failures 1 and 2 are followed by pauses of 2 and 4 seconds; failure 3
  // satisfies n > retries and is rethrown with the key scrubbed. Any std::exception is retried,
  // including an unreadable image file or a reply without an image.
  for (int n = 1;; ++n) {
    try {
      return attempt();
    } catch (const std::exception&) {
      if (n > retries) rethrow_scrubbed(std::current_exception(), key);
    }
    clock.sleep(2.0 * n);
  }
}

// The one timeout setting applies to connecting and to reading separately, so a request can take
// longer than that value.
HttpRequest gemini_request(const GeminiSettings& settings, std::string url, const Json& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"x-goog-api-key", settings.api_key}};
  request.body = HttpBody::json(body);
  request.connect_timeout = settings.timeout;
  request.read_timeout = settings.timeout;
  request.sensitive_headers = {"x-goog-api-key"};
  return request;
}

// One generateContent round trip. The prompt is the first part and the images follow in the given
// order; they are read and encoded anew in each attempt.
std::string generate_content_once(const GeminiSettings& settings,
                                  const std::vector<std::filesystem::path>& image_paths,
                                  const std::string& prompt, const HttpSender& send) {
  Json parts = Json::array({Json{{"text", prompt}}});
  for (const std::filesystem::path& path : image_paths) {
    parts.push_back(Json{{"inline_data", Json{{"mime_type", get_mime_type(path)},
                                              {"data", image_to_base64(path)}}}});
  }
  const Json body{{"contents", Json::array({Json{{"parts", parts}}})}};
  const HttpResponse response = send(gemini_request(
      settings, gemini_generate_content_url(settings.base_url, settings.model), body));
  // The scrubbing covers the finished message, so a key echoed in the reply body is removed too.
  if (response.status >= 400) {
    throw Error(scrub_secret("Gemini接口错误 HTTP " + std::to_string(response.status) + ": " +
                                 written_out(response.body),
                             settings.api_key));
  }
  const Json reply = parse_json(response.body, /*allow_bom=*/true);
  for (const Json& candidate : get_list(reply, "candidates")) {
    const Json content = get_object(candidate, "content");
    for (const Json& part : get_list(content, "parts")) {
      // The request writes inline_data, but a reply is read under either spelling, camel case
      // first.
      Json inline_data = get_value(part, "inlineData");
      if (!is_truthy(inline_data)) inline_data = get_value(part, "inline_data");
      if (!is_truthy(inline_data) || !inline_data.is_object()) continue;
      const Json* data = find_member(inline_data, "data");
      // The first part with non-empty data decides the result. If that data is not valid Base64
      // text, the attempt fails rather than moving on to a later part.
      if (data != nullptr && is_truthy(*data)) return decode_image_base64(*data, settings.api_key);
    }
  }
  throw Error(scrub_secret("Gemini返回中没有图片数据: " + json_compact(reply), settings.api_key));
}

std::string interactions_once(const GeminiSettings& settings, const std::string& url,
                              const Json& body, const HttpSender& send) {
  const HttpResponse response = send(gemini_request(settings, url, body));
  if (response.status >= 400) {
    throw Error(
        scrub_secret("Gemini文生图接口错误 HTTP " + std::to_string(response.status) + ": " +
                         scrubbed_api_error(utf8_make_valid(response.body), settings.api_key),
                     settings.api_key));
  }
  const Json reply = parse_response_json(response, "Gemini文生图", settings.api_key);
  std::optional<std::string> image = gemini_extract_image(reply);
  // Empty image bytes count as no image, so the attempt fails and can be retried.
  if (image && !image->empty()) return *image;
  throw Error("Gemini文生图返回中没有图片数据: " + scrubbed_api_error(reply, settings.api_key));
}

}  // namespace

// The model is encoded as a single path segment, so a slash in it becomes %2F instead of adding a
// level. The colon of the method suffix is added afterwards and stays literal.
std::string gemini_generate_content_url(std::string_view base_url, std::string_view model) {
  return rstrip_chars(base_url, "/") + "/models/" + percent_encode_segment(model) +
         ":generateContent";
}

// Accepts a base at any of three depths: a full interactions address is kept, one ending in
// /v1beta gains /interactions, and anything else gains both. Trailing slashes go first, so that
// "/v1beta/" is recognised as well.
std::string gemini_interactions_url(std::string_view base_url) {
  const std::string base = rstrip_chars(base_url, "/");
  if (ends_with(base, "/interactions")) return base;
  if (ends_with(base, "/v1beta")) return base + "/interactions";
  return base + "/v1beta/interactions";
}

std::pair<std::string, std::string> gemini_aspect_ratio_and_size(std::string_view size) {
  const SizeSelection selection = infer_image_size_selection(size);
  // Keeps what precedes the "·": "16:9 · x" is cut to "16:9 " and then trimmed to "16:9". Without
  // a "·", find gives npos and substr keeps the whole text.
  const std::string ratio = selection.ratio.substr(0, selection.ratio.find("·"));
  return {strip_chars(ratio, " "), selection.level};
}

// Returns the first image the walk meets, searching nested lists and objects. Data that is not
// Base64 throws out of the walk, so no later record is tried.
std::optional<std::string> gemini_extract_image(const Json& obj) {
  std::optional<std::string> found;
  walk_json(obj, [&](const JsonNode& node) {
    if (node.value.is_array()) return JsonWalkStep::enter;
    if (!node.value.is_object()) return JsonWalkStep::skip;
    std::optional<std::string> own = own_gemini_image(node.value);
    if (!own) return JsonWalkStep::enter;
    // Empty data ends this record's search; only the whole reply's record gives it back.
    if (own->empty() && node.depth > 0) return JsonWalkStep::skip;
    found = std::move(own);
    return JsonWalkStep::stop;
  });
  return found;
}

std::string call_gemini(const GeminiSettings& settings,
                        const std::vector<std::filesystem::path>& image_paths,
                        const std::string& prompt, Clock& clock, const HttpSender& send) {
  // The conditional yields a temporary, which this reference keeps alive until the function
  // returns. The lambda below borrows it and runs only within that time.
  const HttpSender& sender = send ? send : HttpSender(send_system_request);
  return with_attempts(settings.retries, settings.api_key, clock, [&] {
    return generate_content_once(settings, image_paths, prompt, sender);
  });
}

// Unlike call_gemini, this builds the URL and body once before the loop, so each attempt posts the
// same request.
std::string call_gemini_text(const GeminiSettings& settings, const std::string& prompt,
                             Clock& clock, const HttpSender& send_stable) {
  const HttpSender& sender = send_stable ? send_stable : HttpSender(send_stable_request);
  const std::string url = gemini_interactions_url(settings.base_url);
  const auto [aspect_ratio, image_size] = gemini_aspect_ratio_and_size(settings.size);
  const Json body{
      {"model", settings.model},
      {"input", Json::array({Json{{"type", "text"}, {"text", prompt}}})},
      {"response_format",
       Json{{"type", "image"}, {"aspect_ratio", aspect_ratio}, {"image_size", image_size}}}};
  return with_attempts(settings.retries, settings.api_key, clock,
                       [&] { return interactions_once(settings, url, body, sender); });
}

}  // namespace velmar
