/*
 * Gets one generated image from the Ark endpoint as raw bytes. call_volcengine runs the attempt
 * loop; each pass goes through generate_once, which posts the request and takes the picture either
 * from the Base64 member or through download_once. The helpers signal failure by throwing, and the
 * loop turns that into a pause and a new attempt, or passes the last failure on with the key
 * scrubbed.
 */
#include "image_client/ark.h"

#include <exception>

#include "base/errors.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"

namespace velmar {

namespace {

// A body that does not parse, such as an HTML error page, still gives readable text: its bytes are
// made valid UTF-8 instead of raising a second error.
std::string written_out(const std::string& body) {
  try {
    return json_compact(parse_json(body, /*allow_bom=*/true));
  } catch (const std::exception&) {
    return utf8_make_valid(body);
  }
}

std::string decode_b64_member(const Json& value, std::string_view key) {
  if (!value.is_string())
    throw Error("火山引擎返回的b64_json不是文本：" + scrubbed_api_error(value, key, 200));
  const std::string& text = value.get_ref<const std::string&>();
  // The loop variable must be unsigned: where char is signed, a byte such as 0xE4 would be
  // negative and miss the test.
  for (unsigned char c : text) {
    if (c >= 0x80) throw Error("火山引擎返回的b64_json不是有效的Base64文本");
  }
  return base64_decode(text);
}

std::string download_once(const ArkSettings& settings, const std::string& url,
                          const HttpSender& send) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.connect_timeout = settings.timeout;
  request.read_timeout = settings.timeout;
  const HttpResponse response = send(request);
  raise_for_status(response);
  if (!looks_like_image_bytes(response.body)) {
    std::string snippet = scrubbed_api_error(utf8_make_valid(response.body), settings.api_key, 200);
    if (snippet.empty()) snippet = "空响应";
    throw Error("火山引擎结果图下载内容不是图片 HTTP " + std::to_string(response.status) +
                "，Content-Type=" + response.header("Content-Type") + "，内容片段：" + snippet);
  }
  return response.body;
}

std::string generate_once(const ArkSettings& settings, const std::string& prompt,
                          const HttpSender& send) {
  HttpRequest request;
  request.method = "POST";
  request.url = settings.base_url;
  request.headers = {{"Authorization", "Bearer " + settings.api_key}};
  request.body = HttpBody::json(Json{{"model", settings.model},
                                     {"prompt", prompt},
                                     {"size", settings.size},
                                     {"response_format", "b64_json"},
                                     {"n", 1},
                                     {"quality", settings.quality}});
  request.connect_timeout = settings.timeout;
  request.read_timeout = settings.timeout;
  const HttpResponse response = send(request);
  if (response.status >= 400) {
    throw Error(scrub_secret("火山引擎接口错误 HTTP " + std::to_string(response.status) + ": " +
                                 written_out(response.body),
                             settings.api_key));
  }
  const Json reply = parse_json(response.body, /*allow_bom=*/true);
  // Stays an empty object when the reply has no data member, so both lookups miss and the final
  // throw prints the reply.
  Json first = Json::object();
  if (const Json* data = find_member(reply, "data"); data != nullptr) {
    if (!data->is_array())
      throw Error("火山引擎返回的data不是列表：" +
                  scrubbed_api_error(*data, settings.api_key, 200));
    if (data->empty()) throw Error("火山引擎返回的data列表为空");
    first = data->front();
  }
  // A b64_json member that is present but unusable fails the attempt; the url is not tried as a
  // substitute.
  if (const Json* b64 = find_member(first, "b64_json"); b64 != nullptr)
    return decode_b64_member(*b64, settings.api_key);
  if (const Json* url = find_member(first, "url"); url != nullptr) {
    return download_once(settings, url->is_string() ? url->get<std::string>() : text_form(*url),
                         send);
  }
  throw Error(scrub_secret("火山引擎返回中没有图片数据: " + json_compact(reply), settings.api_key));
}

}  // namespace

std::string call_volcengine(const ArkSettings& settings,
                            const std::vector<std::filesystem::path>& /*image_paths*/,
                            const std::string& prompt, Clock& clock, const HttpSender& send) {
  const HttpSender& sender = send ? send : HttpSender(send_system_request);
  // Needed because the loop tests the count only after a failure: with retries at -1 it would
  // still send one request.
  if (settings.retries < 0) {
    throw Error("火山引擎重试次数无效（" + std::to_string(settings.retries) + "），未发送请求");
  }
  for (int n = 1;; ++n) {
    try {
      return generate_once(settings, prompt, sender);
    } catch (const std::exception&) {
      // With retries at 2, failures of attempts 1 and 2 lead to pauses of 2 and 4 seconds, and a
      // failure of attempt 3 is rethrown since 3 > 2. An HTTP 400 is retried like a failed
      // download.
      if (n > settings.retries) rethrow_scrubbed(std::current_exception(), settings.api_key);
    }
    clock.sleep(2.0 * n);
  }
}

}  // namespace velmar
