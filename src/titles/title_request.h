#pragma once

// The title request for one product image: the prompt from the page's instruction, the
// product name, the file name, the platform and a fixed answer format; one chat-completions
// POST with the compressed image as a data URL (resent once without two optional fields
// when the service rejects them); the answer's JSON object normalised and cut to the
// platform's limits. Runs on the title run's worker thread; keeps no state.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/http.h"
#include "base/json.h"
#include "titles/model_file.h"

namespace velmar::titles {

/// The title model's answer for one image: "title" and "risk", for "亚马逊" also
/// "highlights" and "search_terms", and any further keys as the model sent them.
using TitleResult = Json;

/// The title service keys by provider ("openai", "volcengine").
using TitleKeys = std::map<std::string, std::string>;

/// The deepest nesting of lists and records a title reply or answer may have.
inline constexpr std::size_t REPLY_MAX_DEPTH = 64;
/// The largest title reply body read, in bytes.
inline constexpr std::size_t REPLY_MAX_BYTES = 8 * 1024 * 1024;

/// Parses a reply or an answer of the title service. Throws Error with the JSON reader's
/// message when it is not JSON, and Error "JSON 嵌套过深：超过 64 层。" when it nests deeper
/// than REPLY_MAX_DEPTH (deeper than JSON_MAX_DEPTH the reader itself refuses it).
Json parse_reply_json(std::string_view text);

/// A failure of the HTTP exchange itself (no connection, reset, time-out, TLS, an address
/// the client cannot use, a reply body cut short or not JSON): the only kind of failure a
/// title run retries. The transport's own error is its cause.
class TitleTransportError : public Error {
 public:
  using Error::Error;
};

/// Fixed texts of the failures of a title request.
inline constexpr std::string_view TITLE_NO_KEY = "当前标题模型没有可用的内置 API Key。";
inline constexpr std::string_view TITLE_NO_CONTENT = "接口未返回标题内容：";
inline constexpr std::string_view TITLE_NO_JSON = "模型没有返回可识别的 JSON 标题结果。";
inline constexpr std::string_view TITLE_NOT_OBJECT = "模型返回格式不正确。";
inline constexpr std::string_view TITLE_EMPTY = "模型返回的标题为空。";
inline constexpr std::string_view TITLE_BAD_SHAPE = "接口返回的标题内容格式不正确。";

/// Everything one title request needs.
struct TitleRequest {
  std::filesystem::path image_path;
  /// "亚马逊" selects the Amazon rules; every other label the TEMU rules.
  std::string platform;
  /// Used trimmed; DEFAULT_INSTRUCTION when that leaves nothing.
  std::string instruction;
  /// The title language label, inserted unchanged.
  std::string language;
  std::string product_name;
  /// Reads "provider" (already normalised), "model" and "base_url".
  TitleModelConfig model_config;
  TitleKeys api_keys;
  /// Hosts trusted with the keys beside the providers' own (the program folder's file).
  std::vector<std::string> trusted_hosts;
  /// Read time-out of each request in seconds; the connect time-out is 20 s.
  double timeout = 150;
};

/// The prompt text of a request (instruction, product rule, file name, platform, answer
/// format).
std::string build_title_prompt(std::string_view platform, std::string_view instruction,
                               std::string_view language, std::string_view product_name,
                               std::string_view file_name);

/// The request body: model, one user message with the prompt and the image data URL
/// (detail "high"), temperature 0.2, response_format json_object and, for the provider
/// "volcengine", thinking disabled.
Json build_title_body(const TitleModelConfig& config, const std::string& prompt,
                      std::string_view mime, std::string_view base64);

/// The answer text of a chat-completions reply. Throws Error "接口未返回标题内容：<reply, 300
/// characters>" without choices, and Error "接口返回的标题内容格式不正确。" for a first choice or
/// message that is not a record.
std::string _response_text(const Json& payload);

/// The JSON object in an answer text (code fences and surrounding prose allowed). Throws
/// Error "模型没有返回可识别的 JSON 标题结果。" without braces, the JSON reader's Error for a
/// span that is not JSON, and Error "模型返回格式不正确。" for JSON that is not an object.
Json _extract_json(std::string_view text);

/// The answer normalised for the platform: white space collapsed in "title" and "risk";
/// for "亚马逊" the title cut to 45 characters, "highlights" collapsed and cut to 125
/// characters, "search_terms" lower-cased, reduced to a-z, 0-9 and single blanks and cut
/// to 250 bytes. Throws Error "模型返回的标题为空。" for an empty title.
TitleResult normalise_title_answer(Json answer, std::string_view platform);

/// One title request (see the file comment). Throws TitleTransportError for a failure of
/// the exchange, Error "接口错误 HTTP <status>：<body, 400 characters>" for a reply status of
/// 400 or more, Error "标题模型地址不受信任：<host>" before any request to an address not
/// trusted with the key, Error "当前标题模型没有可用的内置 API Key。" without a key, and the
/// errors of the image, `_response_text`, `_extract_json` and `normalise_title_answer`.
/// No message carries the key.
TitleResult analyze_title(const TitleRequest& request,
                          const HttpSession& session = system_session());

/// Whether a failed attempt may be tried again: exactly for TitleTransportError (and the
/// HTTP client's own transport error).
bool _is_retryable_connection_error(const std::exception& error);

/// The short reason of a failed attempt: "违反平台政策" when its text names a content-policy
/// rejection, else "接口连接失败" for a retryable failure, else its trimmed text cut to 160
/// characters, or "接口处理失败" when it has none.
std::string _friendly_title_error(const std::exception& error);

}  // namespace velmar::titles
