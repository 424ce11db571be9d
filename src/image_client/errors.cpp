/*
 * Sorts the failures of image calls by text and type, shortens texts for messages and takes
 * secrets out of them. The is_… checks search the shortened, lowered text for marker words.
 * parse_response_json() turns an unreadable reply into an Error whose cause is already scrubbed.
 * scrub_secret_from_chain() reads a failure and its causes link by link and rebuilds the part that
 * holds the secret, and rethrow_scrubbed() throws the result.
 */
#include "image_client/errors.h"

#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/image_client.h"
#include "image_client/results.h"
#include "records/failures.h"
#include "run_options/labels.h"

namespace velmar {

namespace {

// Compared with lowered text, so entries must be in lower case. The count must equal the number of
// entries: a slot left over would be an empty view, which is found in every text and would make
// each error retryable.
constexpr std::array<std::string_view, 22> GATEWAY_MARKERS = {"service unavailable",
                                                              "<!doctype html",
                                                              "<html",
                                                              "text/html",
                                                              "返回空内容",
                                                              "非json",
                                                              "expecting value",
                                                              "502",
                                                              "503",
                                                              "504",
                                                              "bad gateway",
                                                              "gateway timeout",
                                                              "connectionreseterror",
                                                              "10054",
                                                              "远程主机强迫关闭",
                                                              "connection broken",
                                                              "remote disconnected",
                                                              "read timed out",
                                                              "timeout",
                                                              "sslerror",
                                                              "proxyerror",
                                                              "temporarily unavailable"};

constexpr std::array<std::string_view, 5> RESET_MARKERS = {
    "10054", "connectionreseterror", "connection reset by peer", "远程主机强迫关闭",
    "recv failure: connection was reset"};

constexpr std::array<std::string_view, 30> CONTENT_SAFETY_MARKERS = {
    "content_policy",
    "content policy",
    "content_filter",
    "content moderation",
    "safety violation",
    "safety_block",
    "safety system",
    "blocked by safety",
    "responsible_ai_policy_violation",
    "moderation_block",
    "moderation blocked",
    "output_moderation",
    "prompt blocked",
    "image blocked",
    "nsfw",
    "pornographic",
    "sexual content",
    "graphic violence",
    "unsafe",
    "色情",
    "涉黄",
    "内容审核",
    "安全策略",
    "安全政策",
    "敏感内容",
    "违规内容",
    "血腥暴力",
    "无法用于生成图像",
    "不适合进行图像生成",
    "因安全政策被拦截"};

// `lowered` must already be in lower case, as the search does not fold case. The first hit ends
// it.
template <std::size_t N>
bool has_any_marker(std::string_view lowered, const std::array<std::string_view, N>& markers) {
  for (std::string_view marker : markers) {
    if (lowered.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// The cut comes before the search, so a marker past `limit` is not found. Line breaks have become
// blanks by then: "bad\ngateway" is found as "bad gateway".
std::string lowered_short(std::string_view text, std::size_t limit) {
  return to_lower(short_api_error(text, limit));
}

/// Whether `test` holds for the error that `error` holds, asked inside the handler, while
/// the error is caught (a pointer to it is not kept past the handler); false for null and
/// for a held value that is no std::exception.
bool held_error_passes(const std::exception_ptr& error, bool (*test)(const std::exception&)) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return test(e);
  } catch (...) {
    return false;
  }
}

/// The cause of `error` (explicit cause of an Error, or the nested exception), or null.
std::exception_ptr cause_of(const std::exception& error) {
  // An Error answers with its own cause even when that is null; nested_exception is tried just for
  // other types.
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->cause();
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error))
    return nested->nested_ptr();
  return nullptr;
}

bool is_json_compound(const Json& value) { return value.is_object() || value.is_array(); }

}  // namespace

std::string short_api_error(std::string_view text, std::size_t limit) {
  std::string one_line = is_valid_utf8(text) ? std::string(text) : utf8_make_valid(text);
  for (char& c : one_line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // Blanks are stripped before the cut and so do not use up `limit`: "\n abc" with a limit of 2
  // gives "ab".
  return utf8_substr(strip(one_line), 0, limit);
}

std::string short_api_error(const std::string& text, std::size_t limit) {
  return short_api_error(std::string_view(text), limit);
}

std::string short_api_error(const char* text, std::size_t limit) {
  // A string_view must not be built from a null pointer, so null becomes an empty text.
  return short_api_error(std::string_view(text == nullptr ? "" : text), limit);
}

// A JSON string is taken without its quotes. Objects and arrays are written on one line, as in
// {"created": 1}, and other values go through text_form().
std::string short_api_error(const Json& detail, std::size_t limit) {
  if (detail.is_string()) return short_api_error(detail.get_ref<const std::string&>(), limit);
  if (is_json_compound(detail)) {
    // A value that json_compact() cannot write must not replace the error being reported, so
    // text_form() takes over.
    try {
      return short_api_error(json_compact(detail, ", ", ": "), limit);
    } catch (const std::exception&) {
      return short_api_error(text_form(detail), limit);
    }
  }
  return short_api_error(text_form(detail), limit);
}

std::string short_api_error(const std::exception& error, std::size_t limit) {
  return short_api_error(std::string_view(error.what()), limit);
}

std::string short_api_error(const std::exception_ptr& error, std::size_t limit) {
  return short_api_error(exception_message(error), limit);
}

// Returns the parsed body, which may begin with a byte order mark. Otherwise throws an Error that
// names the context, the status, the content type, a snippet of the body and the parse error.
Json parse_response_json(const HttpResponse& resp, std::string_view context,
                         std::string_view secret) {
  try {
    return parse_json(resp.body, /*allow_bom=*/true);
  } catch (const std::exception& parse_failure) {
    const std::string status = resp.status > 0 ? std::to_string(resp.status) : std::string();
    // The key goes before the cut: a snippet that ends inside it would keep its start.
    std::string snippet = scrubbed_api_error(utf8_make_valid(resp.body), secret, 500);
    if (snippet.empty()) snippet = "空响应";
    std::string message(context);
    message += "返回空内容或非JSON内容 HTTP " + status +
               "，Content-Type=" + resp.header("Content-Type") + "，内容片段：" + snippet +
               "。通常是接口网关超时、502/504、连接被重置或接口临时异常。原始解析错误：" +
               scrub_secret(parse_failure.what(), secret);
    // current_exception() is the parse error just while this handler runs. The cause is scrubbed
    // as well, since its text may quote the part of the body that holds the key.
    throw Error(message, scrub_secret_from_chain(std::current_exception(), secret));
  }
}

std::string public_display_text(std::string_view value) {
  std::string text(value);
  // The longer names come before their common first word. The other way round that word would
  // already be gone and neither name would match.
  text = replace_all(text, "vaz SD2 720P Quan", "sd2-720p-quan");
  text = replace_all(text, "vaz SD2 900", "sd2-900");
  text = replace_all(text, "vaz", "");
  text = replace_all(text, label(Provider::relay), "接口");
  std::string folded;
  folded.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A run of two or more blanks or tabs becomes one blank, while a single one is kept as it is,
    // even a tab. Taking out a word between two blanks leaves such a run, which this closes again.
    if (text[i] == ' ' || text[i] == '\t') {
      std::size_t j = i;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (j - i >= 2) {
        folded += ' ';
      } else {
        folded += text[i];
      }
      i = j;
    } else {
      folded += text[i++];
    }
  }
  return strip(folded);
}

std::string public_display_text(const std::string& value) {
  return public_display_text(std::string_view(value));
}

std::string public_display_text(const char* value) {
  return public_display_text(std::string_view(value == nullptr ? "" : value));
}

std::string public_display_text(const Json& value) {
  return public_display_text(value.is_string() ? value.get_ref<const std::string&>()
                                               : text_form(value));
}

bool is_retryable_gateway_error(std::string_view text) {
  return has_any_marker(lowered_short(text, 2000), GATEWAY_MARKERS);
}

// Looks at this error's own text and not at its causes, unlike is_connection_reset_10054().
bool is_retryable_gateway_error(const std::exception& error) {
  return is_retryable_gateway_error(std::string_view(error.what()));
}

bool is_retryable_gateway_error(const std::exception_ptr& error) {
  return held_error_passes(error,
                           [](const std::exception& e) { return is_retryable_gateway_error(e); });
}

bool is_connection_reset_10054(std::string_view text) {
  return has_any_marker(lowered_short(text, 3000), RESET_MARKERS);
}

// A reset may be wrapped in an error with another text, so the messages of the causes are searched
// too. Each is cut to 3000 on its own, so that a long outer message cannot push out an inner one.
bool is_connection_reset_10054(const std::exception& error) {
  std::vector<std::string> parts{lowered_short(error.what(), 3000)};
  // Addresses of the links read, to stop at a loop: each is compared only, never used, and
  // `links` keeps every link alive so that no address is reused during the walk.
  std::set<const void*> seen{&error};
  std::vector<std::exception_ptr> links;
  for (std::exception_ptr next = cause_of(error); next;) {
    // `next` is stored and then cleared, so the walk ends by itself when this link has no cause or
    // is no std::exception.
    links.push_back(std::move(next));
    next = nullptr;
    try {
      std::rethrow_exception(links.back());
    } catch (const std::exception& link) {
      if (!seen.insert(&link).second) break;
      parts.push_back(lowered_short(link.what(), 3000));
      next = cause_of(link);
    } catch (...) {
      // A link that is no std::exception has no text and ends the chain.
    }
  }
  // The messages hold no line breaks after lowered_short() and no reset marker contains one, so a
  // marker cannot be formed across two messages.
  return has_any_marker(join(parts, "\n"), RESET_MARKERS);
}

bool is_connection_reset_10054(const std::exception_ptr& error) {
  return held_error_passes(error,
                           [](const std::exception& e) { return is_connection_reset_10054(e); });
}

bool is_content_safety_error(std::string_view text) {
  return has_any_marker(lowered_short(text, 5000), CONTENT_SAFETY_MARKERS);
}

bool is_content_safety_error(const std::exception& error) {
  // The type decides first: such an error counts whatever its text says.
  if (dynamic_cast<const ContentSafetyRejected*>(&error) != nullptr) return true;
  return is_content_safety_error(std::string_view(error.what()));
}

bool is_content_safety_error(const std::exception_ptr& error) {
  return held_error_passes(error,
                           [](const std::exception& e) { return is_content_safety_error(e); });
}

// The code word alone is enough. A 429 needs a second sign, since it may be a plain rate limit:
// "HTTP 429: too many requests" gives false, "HTTP 429: queue is full" gives true.
bool is_image_queue_full_error(std::string_view text) {
  const std::string lowered = lowered_short(text, 3000);
  if (contains(lowered, "image_queue_full")) return true;
  return contains(lowered, "429") &&
         (contains(lowered, "queue") || contains(lowered, "负载已饱和"));
}

bool is_image_queue_full_error(const std::exception& error) {
  return is_image_queue_full_error(std::string_view(error.what()));
}

bool is_image_queue_full_error(const std::exception_ptr& error) {
  return held_error_passes(error,
                           [](const std::exception& e) { return is_image_queue_full_error(e); });
}

std::string scrub_secret(std::string_view text, std::string_view secret) {
  // A blank secret leaves the text alone; replacing " " would turn "a b" into "a***b".
  if (strip(secret).empty()) return std::string(text);
  return replace_all(text, secret, "***");
}

namespace {

/// One error of a chain: its message and the error below it.
struct ChainLink {
  std::exception_ptr error;
  std::string message;
  std::exception_ptr cause;
  /// The task id and result address of a CompletedResultPending.
  std::string extra_texts;
};

// Rethrows to learn the type; the special types must stand before std::exception, which would take
// them too. Task ids and the result address go into extra_texts, so that a secret is looked for
// there as well as in the message. The line break keeps the two values from forming a match
// together.
ChainLink read_link(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CompletedResultPending& e) {
    return {error, e.what(), e.cause(), e.task_id() + "\n" + e.result_url()};
  } catch (const TaskKeptAtService& e) {
    return {error, e.what(), e.cause(), e.task_id()};
  } catch (const ContinuedTaskGone& e) {
    return {error, e.what(), e.cause(), e.task_id()};
  } catch (const TaskFailedAtService& e) {
    return {error, e.what(), e.cause(), e.task_id()};
  } catch (const std::exception& e) {
    return {error, e.what(), cause_of(e), ""};
  } catch (...) {
    return {error, "未知错误", nullptr, ""};
  }
}

/// `link`'s error again with `message`, over `cause`, in its own type where that matters.
std::exception_ptr rebuilt_link(const ChainLink& link, const std::string& message,
                                const std::exception_ptr& cause, std::string_view secret) {
  // The rethrow selects a clause by type, so that code catching these types still works after the
  // scrubbing. An error that matches no clause comes out as a plain Error. A new clause must stand
  // before one for its base class, which would otherwise take it.
  try {
    std::rethrow_exception(link.error);
  } catch (const HttpTransportError& e) {
    // Built without `cause`, as are HttpStatusError, CompletedResultPending and ContinuedTaskGone
    // below: the rebuilt chain ends at such a link.
    return std::make_exception_ptr(
        HttpTransportError(e.failure(), message, e.address(), e.shared_partial_reply()));
  } catch (const HttpStatusError& e) {
    return std::make_exception_ptr(HttpStatusError(e.status(), message));
  } catch (const ResultDownloadError& e) {
    return std::make_exception_ptr(
        ResultDownloadError(message, scrub_secret(e.url(), secret), e.reached_image(), cause));
  } catch (const CompletedResultPending& e) {
    return std::make_exception_ptr(CompletedResultPending(
        scrub_secret(e.task_id(), secret), message, scrub_secret(e.result_url(), secret)));
  } catch (const ContentSafetyRejected&) {
    return std::make_exception_ptr(ContentSafetyRejected(message, cause));
  } catch (const PrimaryRouteFailureLimitReached&) {
    return std::make_exception_ptr(PrimaryRouteFailureLimitReached(message, cause));
  } catch (const ChargedConnectionReset& e) {
    return std::make_exception_ptr(
        ChargedConnectionReset(message, cause, scrub_secret(e.task_id(), secret)));
  } catch (const TaskKeptAtService& e) {
    return std::make_exception_ptr(
        TaskKeptAtService(message, scrub_secret(e.task_id(), secret), cause));
  } catch (const ContinuedTaskGone& e) {
    return std::make_exception_ptr(
        ContinuedTaskGone(e.reason(), message, scrub_secret(e.task_id(), secret)));
  } catch (const GeneratedImageSaveError& e) {
    return std::make_exception_ptr(
        GeneratedImageSaveError(message, scrub_secret(e.task_id(), secret), cause));
  } catch (const TaskFailedAtService& e) {
    return std::make_exception_ptr(
        TaskFailedAtService(message, scrub_secret(e.task_id(), secret), cause));
  } catch (...) {
    return std::make_exception_ptr(Error(message, cause));
  }
}

/// Links of a chain at most; a longer (or looping) chain is cut there.
constexpr std::size_t MAX_CHAIN_LINKS = 64;

}  // namespace

// With A over B over C and the secret in B, `deepest` becomes 2: C is kept, B is rebuilt over C
// and A over the new B. A is rebuilt even if it is clean, since it has to lead to the new B.
std::exception_ptr scrub_secret_from_chain(const std::exception_ptr& failure,
                                           std::string_view secret) {
  if (!failure || strip(secret).empty()) return failure;
  std::vector<ChainLink> links;
  // No addresses are compared here; the bound on the number of links is what ends a chain that
  // leads back to itself.
  for (std::exception_ptr at = failure; at && links.size() < MAX_CHAIN_LINKS;) {
    links.push_back(read_link(at));
    at = links.back().cause;
  }
  const auto holds_secret = [&](const ChainLink& link) {
    return contains(link.message, secret) || contains(link.extra_texts, secret);
  };
  std::size_t deepest = 0;  // one past the deepest link that holds the secret
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (holds_secret(links[i])) deepest = i + 1;
  }
  // Without a hit the caller gets the same exception object back, with its type and data
  // untouched.
  if (deepest == 0) return failure;
  std::exception_ptr below = links[deepest - 1].cause;  // clean from here on: kept as it is
  // Goes from the deepest link that holds the secret up to the outermost, because each one needs
  // the finished link below it as its cause.
  for (std::size_t i = deepest; i > 0; --i) {
    const ChainLink& link = links[i - 1];
    below = rebuilt_link(link, scrub_secret(link.message, secret), below, secret);
  }
  return below;
}

void rethrow_scrubbed(const std::exception_ptr& failure, std::string_view secret) {
  // `failure` must not be null: null comes back unchanged from the scrubbing, and
  // std::rethrow_exception() does not accept it.
  std::rethrow_exception(scrub_secret_from_chain(failure, secret));
}

}  // namespace velmar
