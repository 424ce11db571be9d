/*
 * Gathers the addresses and keys for video work and provides the request and reply handling around
 * them. VideoSeams picks an injected service set, clock or streamer when there is one and the real
 * one otherwise; send builds on send_streamed and collects the body under a size cap. A reply then
 * goes through parse_video_reply, and the chat helpers read text and token counts from the parsed
 * JSON. The remaining functions prepare text for messages and task IDs for URL paths.
 */
#include "video/services.h"

#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "records/builtin_services.h"

namespace velmar {

namespace {

/// The "local_base_url" of the video section when it names this machine over http(s).
std::string local_base_url(const Json& video_cfg) {
  const Json* value = find_member(video_cfg, "local_base_url");
  if (value == nullptr || !value->is_string()) return "";
  // Trailing slashes are removed because the callers append paths that begin with one.
  std::string base = rstrip_chars(strip(value->get<std::string>()), "/");
  for (const char* scheme : {"http://", "https://"}) {
    if (!starts_with(base, scheme)) continue;
    const std::string rest = base.substr(std::string_view(scheme).size());
    std::string host = rest.substr(0, rest.find('/'));
    // An IPv6 host contains colons itself, so it is cut after the bracket: "[::1]:8080" gives
    // "[::1]". Cutting at the first colon would leave just "[".
    if (host.size() > 1 && host.front() == '[') {
      host = host.substr(0, host.find(']') + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    if (is_loopback_url_host(host)) return base;
  }
  return "";
}

}  // namespace

VideoServices current_video_services() {
  // Holding the shared pointer keeps this one settings object alive for the whole function, so the
  // keys and the local address come from the same snapshot.
  const std::shared_ptr<const BuiltinServices> s = builtin_services();
  VideoServices out;
  out.builtin_video_url = std::string(BUILTIN_VIDEO_URL);
  out.builtin_api_key = s->builtin_api_key;
  out.yman_video_url = std::string(YMAN_VIDEO_URL);
  out.yman_video_api_key = s->yman_video_api_key;
  out.keik_video_url = s->keik_video_url;
  out.keik_video_api_key = s->keik_video_api_key;
  out.chat_url = std::string(BUILTIN_CHAT_URL);
  out.chat_api_key = s->builtin_chat_api_key;
  out.upload_url = std::string(DEFAULT_FREEIMAGE_UPLOAD_URL);
  out.freeimage_api_key = s->builtin_freeimage_api_key;
  const std::string local = local_base_url(s->video_cfg);
  // A local base replaces four addresses and leaves the keys and the keik address as set above.
  if (!local.empty()) {
    out.builtin_video_url = local + "/builtin/v1/videos";
    out.yman_video_url = local + "/yman/v1/videos";
    out.chat_url = local + "/v1/chat/completions";
    out.upload_url = local + "/api/1/upload";
  }
  return out;
}

// An injected function is called on each request for the services, so a result may change between
// two calls and should be kept by a caller that needs one consistent set.
VideoServices VideoSeams::current_services() const {
  return services ? services() : current_video_services();
}

Clock& VideoSeams::current_clock() const { return clock != nullptr ? *clock : real_clock(); }

HttpResponse VideoSeams::send_streamed(const HttpRequest& request,
                                       const HttpStreamSink& sink) const {
  if (stream) return stream(request, sink);
  return system_session().stream(request, sink);
}

HttpResponse VideoSeams::send(const HttpRequest& request) const {
  std::string body;
  HttpStreamSink sink;
  // The size is tested before the piece is added, so the collected body does not pass the cap.
  // With a cap of 10 and 8 bytes held, 2 more are accepted and 3 throw. The exception leaves
  // through the streaming call, and no partial reply is returned.
  sink.on_chunk = [&](std::string_view piece) {
    if (body.size() + piece.size() > reply_byte_cap) {
      throw Error("接口回复超过 " + byte_size_text(reply_byte_cap) + " 上限：" +
                  url_without_query(request.url));
    }
    body.append(piece);
  };
  HttpResponse reply = send_streamed(request, sink);
  // Set after the transfer, because the pieces went to the sink and the returned reply is not
  // where they were gathered.
  reply.body = std::move(body);
  return reply;
}

// Uses the largest unit that divides the number exactly, so nothing is rounded: 2048 gives "2KB",
// 1536 stays "1536字节". The size comparison keeps 0 out of the units, since 0 divides by all of
// them.
std::string byte_size_text(std::uint64_t bytes) {
  const std::pair<std::uint64_t, const char*> units[] = {
      {1024ull * 1024 * 1024, "GB"}, {1024ull * 1024, "MB"}, {1024ull, "KB"}};
  for (const auto& [size, unit] : units) {
    if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + unit;
  }
  return std::to_string(bytes) + "字节";
}

Json parse_video_reply(const HttpResponse& reply, std::string_view context,
                       std::string_view secret) {
  Json parsed = parse_response_json(reply, context, secret);
  // Depth is checked on the parsed value, so code that receives the result can rely on the nesting
  // limit.
  if (json_deeper_than(parsed, VIDEO_REPLY_DEPTH_LIMIT)) {
    throw Error(std::string(context) + "返回内容嵌套过深");
  }
  return parsed;
}

// Reads the first choice and returns an empty string when choices, message or content is absent. A
// first choice that is not an object throws instead, so callers have to handle both outcomes.
std::string chat_answer_text(const Json& reply) {
  Json message = Json::object();
  if (reply.is_object()) {
    const Json* choices = find_member(reply, "choices");
    if (choices != nullptr && choices->is_array() && !choices->empty()) {
      const Json& first = choices->front();
      if (!first.is_object())
        throw Error("接口回复的 choices 格式不正确：" + short_api_error(first));
      const Json* found = find_member(first, "message");
      message = found != nullptr ? *found : Json::object();
    }
  }
  if (!message.is_object()) return "";
  const Json* content = find_member(message, "content");
  if (content == nullptr || content->is_null()) return "";
  if (content->is_string()) return strip(content->get<std::string>());
  if (content->is_array()) {
    std::vector<std::string> texts;
    for (const Json& part : *content) {
      if (!part.is_object()) continue;
      const Json* text = find_member(part, "text");
      // A part without text adds an empty entry and not nothing: the texts "a", none, "b" join to
      // "a", a blank line and "b". Parts that are not objects are skipped entirely.
      texts.push_back(text == nullptr || text->is_null() ? "" : text_form(*text));
    }
    return strip(join(texts, "\n"));
  }
  return strip(text_form(*content));
}

std::pair<std::string, std::string> chat_token_counts(const Json& reply) {
  const Json* usage = reply.is_object() ? find_member(reply, "usage") : nullptr;
  // Tries two names for the same count and takes the first that is present and not null. A count
  // of zero is a value and is shown; "-" stands for no count.
  auto count = [&](const char* first, const char* second) -> std::string {
    if (usage == nullptr || !usage->is_object()) return "-";
    for (const char* key : {first, second}) {
      const Json* value = find_member(*usage, key);
      if (value != nullptr && !value->is_null()) return text_form(*value);
    }
    return "-";
  };
  return {count("prompt_tokens", "input_tokens"), count("completion_tokens", "output_tokens")};
}

std::string without_url_queries(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  const auto address_end = [](char c) {
    return c == ' ' || c == '"' || c == '\'' || c == '\n' || c == '\r' || c == '\t' || c == ',' ||
           c == '}' || c == ']' || c == ')' || c == '>' || c == '<';
  };
  while (i < text.size()) {
    const std::size_t http = text.find("http", i);
    if (http == std::string_view::npos) break;
    const std::string_view rest = text.substr(http);
    if (!starts_with(to_lower(rest.substr(0, 8)), "https://") &&
        !starts_with(to_lower(rest.substr(0, 7)), "http://")) {
      // The word "http" without "://" after it, as in "http 400", is ordinary text. It is copied
      // and the search moves past it, which also keeps the loop from finding the same place again.
      out.append(text.substr(i, http + 4 - i));
      i = http + 4;
      continue;
    }
    std::size_t end = http;
    while (end < text.size() && !address_end(text[end])) ++end;
    const std::string_view address = text.substr(http, end - http);
    const std::size_t cut = address.find_first_of("?#");
    out.append(text.substr(i, http - i));
    // When there is no "?" or "#", cut is npos and substr keeps the whole address. Otherwise the
    // query and fragment are dropped, and the text resumes at the character that ended the
    // address.
    out.append(address.substr(0, cut));
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

// Encodes byte by byte, so "a/b" becomes "a%2Fb" and a two-byte character becomes two escapes. The
// slash must not survive, or the ID would spread over two path segments.
std::string percent_encode_segment(std::string_view task_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // "." and ".." would be read as path steps, not as a task.
  if (task_id == "." || task_id == "..") return task_id == "." ? "%2E" : "%2E%2E";
  std::string out;
  for (const char ch : task_id) {
    // Where char is signed, a byte above 0x7F would be negative and the shift below would index in
    // front of kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace velmar
