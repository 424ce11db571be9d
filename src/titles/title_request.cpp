/*
 * Turns one product image into a title by way of a chat-completions service. analyze_title
 * compresses the image, builds the prompt, picks the key and has the address checked, and only
 * then hands the request to request_title. There the reply passes through parse_reply_json,
 * _response_text, _extract_json and normalise_title_answer in that order, each relying on the
 * shape the one before it has established. Failures travel as exceptions whose type decides about
 * a retry: TitleTransportError may be tried again, a plain Error may not.
 */
#include "titles/title_request.h"

#include <array>

#include "base/hash.h"
#include "base/text.h"
#include "base/values.h"
#include "records/file_names.h"
#include "titles/compress.h"
#include "titles/tables.h"
#include "titles/title_endpoint.h"

namespace velmar::titles {

Json parse_reply_json(std::string_view text) {
  Json value = parse_json(text);
  // The reader accepts deeper nesting than a title reply may have, so the limit is applied to the
  // parsed value.
  if (json_deeper_than(value, REPLY_MAX_DEPTH)) {
    throw Error("JSON 嵌套过深：超过 " + std::to_string(REPLY_MAX_DEPTH) + " 层。");
  }
  return value;
}

namespace {

constexpr double kConnectTimeout = 20;

/// Texts of an answer's member: a JSON text as itself, missing or null as "", any other
/// value in its plain text form.
std::string member_text(const Json& record, std::string_view key) {
  const Json* value = find_member(record, key);
  if (value == nullptr || value->is_null()) return "";
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

/// White-space runs as one blank, none at either end.
std::string collapse(std::string_view text) { return join(split_whitespace(text), " "); }

std::string answer_format(std::string_view platform, std::string_view language) {
  const std::string lang(language);
  // Any label other than the Amazon one gets the TEMU format, the same split that
  // normalise_title_answer makes.
  if (platform == PLATFORM_AMAZON) {
    return "只返回JSON对象：{\"title\":\"不超过45字符\",\"highlights\":\"不超过125字符\","
           "\"search_terms\":\"不超过250字节的小写英文无标点\",\"risk\":\"侵权风险说明\"}"
           "。侵权风险说明必须使用中文并以“风险等级：低/中/高”之一开头。标题、亮点和Search "
           "Terms使用" +
           lang + "，字符限制必须严格遵守。";
  }
  return "只返回JSON对象：{\"title\":\"适合TEMU的" + lang +
         "商品标题\",\"risk\":\"中文侵权风险说明\"}。risk必须使用中文并以“风险等级：低/中/高”"
         "之一开头；标题使用" +
         lang + "；不要包含品牌或无法确认的信息。";
}

/// Search terms: lower case, every character other than a-z, 0-9 and white space a blank,
/// white space collapsed, cut to 250 bytes by dropping last characters.
std::string clean_search_terms(std::string_view text) {
  std::u32string kept;
  // Working on code points after lower-casing keeps capitals as letters and turns a multi-byte
  // character into one blank: "Décor" becomes "d cor".
  for (const char32_t c : utf8_decode(to_lower(text))) {
    const bool allowed = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || is_space(c);
    kept.push_back(allowed ? c : U' ');
  }
  // Blanks are collapsed before the cut, so removed punctuation does not use up the 250 bytes.
  std::u32string collapsed = utf8_decode(collapse(utf8_encode(kept)));
  while (utf8_encode(collapsed).size() > 250) collapsed.pop_back();
  return utf8_encode(collapsed);
}

/// The text of `error` with every occurrence of `key` masked.
std::string scrubbed(std::string_view text, std::string_view key) {
  return key.empty() ? std::string(text) : replace_all(text, key, "***");
}

/// Sends the request and collects at most REPLY_MAX_BYTES of its body. A failure of the
/// transport becomes TitleTransportError.
HttpResponse exchange(const HttpSession& session, const HttpRequest& request) {
  std::string body;
  HttpStreamSink sink;
  // Accepts every status, because request_title needs the body of an error reply to find field
  // names in it and to quote it.
  sink.on_head = [](const HttpResponse&) { return true; };
  sink.on_chunk = [&body](std::string_view piece) {
    // Tested before the append, so the buffer never grows past the limit; a body of exactly
    // REPLY_MAX_BYTES still passes.
    if (body.size() + piece.size() > REPLY_MAX_BYTES) {
      throw Error("接口回复过大：超过 " + std::to_string(REPLY_MAX_BYTES) + " 字节。");
    }
    body.append(piece);
  };
  try {
    HttpResponse response = session.stream(request, sink);
    response.body = std::move(body);
    return response;
  } catch (const HttpTransportError& error) {
    // The class changes but the transport's own exception is kept as the cause.
    throw TitleTransportError(error.what(), std::current_exception());
  }
}

/// The exchange after the key and the address are settled: one request, resent once
/// without the optional fields when a 400 names them, then the answer.
TitleResult request_title(const HttpSession& session, HttpRequest request, Json body,
                          std::string_view platform) {
  // The body is a copy of its own, so fields can be erased for the resend without touching the
  // caller's.
  request.body = HttpBody::json(body);
  HttpResponse reply = exchange(session, request);
  // Both fields go even if the reply names one of them, since there is no third attempt to drop
  // the other.
  if (reply.status == 400 &&
      (contains(reply.body, "response_format") || contains(reply.body, "thinking"))) {
    body.erase("response_format");
    body.erase("thinking");
    request.body = HttpBody::json(body);
    reply = exchange(session, request);
  }
  // Also catches a second 400 from the resend. The body is made valid UTF-8 first because the cut
  // counts characters, not bytes.
  if (reply.status >= 400) {
    throw Error("接口错误 HTTP " + std::to_string(reply.status) + "：" +
                utf8_substr(utf8_make_valid(reply.body), 0, 400));
  }
  Json payload;
  try {
    payload = parse_reply_json(reply.body);
  } catch (const Error&) {
    // A body that cannot be read as JSON, such as a gateway's HTML page sent with status 200,
    // counts as a failed exchange and so becomes retryable.
    throw TitleTransportError(
        "ReplyNotJSON: 接口返回的内容不是 JSON（HTTP " + std::to_string(reply.status) + "）",
        std::current_exception());
  }
  return normalise_title_answer(_extract_json(_response_text(payload)), platform);
}

}  // namespace

std::string build_title_prompt(std::string_view platform, std::string_view instruction,
                               std::string_view language, std::string_view product_name,
                               std::string_view file_name) {
  std::string prompt = strip(instruction);
  if (prompt.empty()) prompt = std::string(DEFAULT_INSTRUCTION);
  const std::string product = strip(product_name);
  if (!product.empty()) {
    prompt += "\n用户已明确填写产品名称：" + product +
              "。标题必须按该产品名称和产品类别撰写；图片分析用于补充图案、颜色、外观和用途，"
              "不得把产品识别成其他类别。";
  }
  prompt += "\n\n文件名：" + std::string(file_name) + "\n平台：" + std::string(platform) + "\n" +
            answer_format(platform, language);
  return prompt;
}

Json build_title_body(const TitleModelConfig& config, const std::string& prompt,
                      std::string_view mime, std::string_view base64) {
  Json image_url = Json::object();
  image_url["url"] = "data:" + std::string(mime) + ";base64," + std::string(base64);
  image_url["detail"] = "high";
  Json text_part = Json::object();
  text_part["type"] = "text";
  text_part["text"] = prompt;
  Json image_part = Json::object();
  image_part["type"] = "image_url";
  image_part["image_url"] = image_url;
  Json message = Json::object();
  message["role"] = "user";
  message["content"] = Json::array({text_part, image_part});

  Json body = Json::object();
  body["model"] = get_value(config, "model");
  body["messages"] = Json::array({message});
  body["temperature"] = 0.2;
  body["response_format"] = Json{{"type", "json_object"}};
  // The field is sent to this provider only; for others the erase in request_title finds nothing
  // to remove.
  if (title_model_text(config, "provider") == "volcengine") {
    body["thinking"] = Json{{"type", "disabled"}};
  }
  return body;
}

std::string _response_text(const Json& payload) {
  const Json choices = get_value(payload, "choices");
  // Missing, null and empty choices all end here, which is what makes front() valid below.
  if (!is_truthy(choices)) {
    throw Error(std::string(TITLE_NO_CONTENT) + utf8_substr(json_compact(payload), 0, 300));
  }
  if (!choices.is_array() || !choices.front().is_object())
    throw Error(std::string(TITLE_BAD_SHAPE));
  Json message = get_value(choices.front(), "message");
  // A missing or null message is read as an empty one and gives "", which _extract_json then
  // reports as TITLE_NO_JSON.
  if (!is_truthy(message)) message = Json::object();
  if (!message.is_object()) throw Error(std::string(TITLE_BAD_SHAPE));
  const Json content = get_value(message, "content", "");
  if (content.is_string()) return content.get<std::string>();
  if (content.is_array()) {
    std::vector<std::string> texts;
    for (const Json& item : content) {
      // Plain strings in the list are skipped. The line break used to join the texts is harmless
      // between JSON tokens but would break a string split across two items.
      if (item.is_object()) texts.push_back(member_text(item, "text"));
    }
    return join(texts, "\n");
  }
  return is_truthy(content) ? text_form(content) : std::string();
}

Json _extract_json(std::string_view text) {
  std::string cleaned = strip(text);
  // Opening and closing fences are removed independently, so an answer cut off before its closing
  // fence still loses the opening one.
  if (starts_with(cleaned, "```")) {
    cleaned.erase(0, 3);
    if (to_lower(cleaned.substr(0, 4)) == "json") cleaned.erase(0, 4);
    cleaned = lstrip(cleaned);
  }
  if (ends_with(cleaned, "```")) cleaned = rstrip(cleaned.substr(0, cleaned.size() - 3));
  Json value;
  try {
    value = parse_reply_json(cleaned);
  } catch (const Error&) {
    // Falls back to the span from the first "{" to the last "}", which drops prose on both sides.
    // With two separate objects the span covers both and the text between them, so the second
    // parse throws and its error reaches the caller.
    const std::size_t first = cleaned.find('{');
    const std::size_t last = cleaned.rfind('}');
    if (first == std::string::npos || last == std::string::npos || last < first) {
      throw Error(std::string(TITLE_NO_JSON));
    }
    value = parse_reply_json(std::string_view(cleaned).substr(first, last - first + 1));
  }
  // A list such as "[1, 2]" parses at the first attempt, so the brace search is never tried for
  // it.
  if (!value.is_object()) throw Error(std::string(TITLE_NOT_OBJECT));
  return value;
}

TitleResult normalise_title_answer(Json answer, std::string_view platform) {
  answer["title"] = collapse(member_text(answer, "title"));
  answer["risk"] = collapse(member_text(answer, "risk"));
  if (answer["title"].get<std::string>().empty()) throw Error(std::string(TITLE_EMPTY));
  if (platform == PLATFORM_AMAZON) {
    // Cut after collapsing, so surplus white space does not count towards the 45 characters.
    answer["title"] = utf8_substr(answer["title"].get<std::string>(), 0, 45);
    answer["highlights"] = utf8_substr(collapse(member_text(answer, "highlights")), 0, 125);
    answer["search_terms"] = clean_search_terms(member_text(answer, "search_terms"));
  }
  return answer;
}

TitleResult analyze_title(const TitleRequest& request, const HttpSession& session) {
  // The image comes first, so an unreadable file is reported before a missing key or a refused
  // address.
  const auto [image, mime] = compress_image_for_model(request.image_path);
  const std::string prompt = build_title_prompt(
      request.platform, request.instruction, request.language, request.product_name,
      utf8_make_valid(path_text(request.image_path.filename())));
  // Only a config without the member falls back to "openai"; a provider that is present but
  // unknown finds no key below.
  const std::string provider = find_member(request.model_config, "provider") == nullptr
                                   ? std::string("openai")
                                   : title_model_text(request.model_config, "provider");
  const auto found = request.api_keys.find(provider);
  const std::string key = found == request.api_keys.end() ? std::string() : found->second;
  if (key.empty()) throw Error(std::string(TITLE_NO_KEY));

  const std::string url = strip(title_model_text(request.model_config, "base_url"));
  // Must run before the request that carries the key is sent, and on the same trimmed text that
  // becomes its url.
  check_title_endpoint(url, provider, request.trusted_hosts);
  HttpRequest http{.method = "POST",
                   .url = url,
                   .headers = {{"Authorization", "Bearer " + key}},
                   .connect_timeout = kConnectTimeout,
                   .read_timeout = request.timeout};
  const Json body = build_title_body(request.model_config, prompt, mime, base64_encode(image));
  try {
    // A service may quote the key in its reply, and that reply ends up in the error text, so
    // messages are masked on the way out.
    return request_title(session, std::move(http), body, request.platform);
  } catch (const TitleTransportError& error) {
    if (!contains(error.what(), key)) throw;
    throw TitleTransportError(scrubbed(error.what(), key), error.cause());
  } catch (const Error& error) {
    if (!contains(error.what(), key)) throw;
    throw Error(scrubbed(error.what(), key));
  }
}

bool _is_retryable_connection_error(const std::exception& error) {
  // The pointer form of dynamic_cast yields null for other classes instead of throwing.
  return dynamic_cast<const TitleTransportError*>(&error) != nullptr ||
         dynamic_cast<const HttpTransportError*>(&error) != nullptr;
}

std::string _friendly_title_error(const std::exception& error) {
  const std::string text = strip(error.what());
  const std::string lowered = to_lower(text);
  static constexpr std::array<std::string_view, 8> kPolicyWords = {
      "policy", "safety", "moderation", "content_filter", "content policy", "审核", "敏感", "违规"};
  // Policy words are looked for first, so they win even for a transport failure. The text is
  // already lower case, and so must be new entries in the list.
  for (const std::string_view word : kPolicyWords) {
    if (contains(lowered, word)) return "违反平台政策";
  }
  if (_is_retryable_connection_error(error)) return "接口连接失败";
  return text.empty() ? std::string("接口处理失败") : utf8_substr(text, 0, 160);
}

}  // namespace velmar::titles
