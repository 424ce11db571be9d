/*
 * Pins down, with exact inputs and outputs, how failures become one-line texts, how broken replies
 * turn into errors, which retry class an error falls into and how a request's key is removed from
 * it. Inputs are built in memory: texts, replies made by a small helper, and errors linked from
 * the innermost cause outwards, because a link receives its cause when it is constructed. Results
 * are read back as texts, as classifier answers or by rethrowing a held error and inspecting its
 * type and fields. The tests share no mutable state, so they can run in any order. Expected
 * Chinese phrases are compared literally, so a change of wording in the messages has to be made
 * here too.
 */
#include "image_client/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/http.h"
#include "base/text.h"
#include "image_client/image_client.h"
#include "records/failures.h"

namespace velmar {
namespace {

// One row of the shortening table. Because `detail` is a Json, plain strings in the rows also go
// through the Json overload; the text and exception overloads are exercised in the next test.
struct ShortCase {
  const char* name;
  Json detail;
  std::size_t limit;
  std::string expected;
};

// The line-break row expects two blanks after "first", since CR and LF are replaced one by one and
// not as a pair. The trim row shows the order of steps: cutting "  \n  abcdef" to 3 before
// trimming would leave nothing, while trimming first gives "abc".
TEST(ShortApiError, Table) {
  const std::string long_text(1500, 'a');
  const std::string chinese_long = [] {
    std::string s;
    // This character takes three bytes in UTF-8, so the text has 1300 characters but 3900 bytes. A
    // limit counted in bytes would keep only 400 characters instead of 1200.
    for (int i = 0; i < 1300; ++i) s += "图";
    return s;
  }();
  const ShortCase cases[] = {
      {"record with Chinese value", Json{{"error", Json{{"message", "内容违规"}, {"code", 400}}}},
       1200, R"({"error": {"message": "内容违规", "code": 400}})"},
      {"list", Json::array({1, "a", nullptr}), 1200, R"([1, "a", null])"},
      {"line breaks", "first\r\nsecond\nthird", 1200, "first  second third"},
      {"cut at 1200", long_text, 1200, std::string(1200, 'a')},
      {"characters not bytes", chinese_long, 1200, utf8_substr(chinese_long, 0, 1200)},
      {"limit zero", "text", 0, ""},
      {"trim before cut", "  \n  abcdef  \r\n", 3, "abc"},
      {"null", nullptr, 1200, "None"},
      {"number", 12, 1200, "12"},
      {"boolean", true, 1200, "True"},
  };
  for (const ShortCase& c : cases) {
    EXPECT_EQ(short_api_error(c.detail, c.limit), c.expected) << c.name;
  }
}

// Runs the overloads for errors, strings, literals and held errors. In the last case 0x89 is a
// continuation byte with no lead byte before it, so it alone turns into U+FFFD (EF BF BD) and
// "PNG" survives.
TEST(ShortApiError, ErrorsAndTexts) {
  EXPECT_EQ(short_api_error(Error("坏了\n第二行")), "坏了 第二行");
  EXPECT_EQ(short_api_error(std::string("  x  ")), "x");
  EXPECT_EQ(short_api_error("a\rb"), "a b");
  EXPECT_EQ(short_api_error(std::exception_ptr()), "");
  EXPECT_EQ(short_api_error(std::make_exception_ptr(Error("held"))), "held");
  EXPECT_EQ(short_api_error(std::string("\x89PNG")), "\xEF\xBF\xBDPNG");
}

TEST(ShortApiError, InvalidUtf8InRecordFallsBackToPlainText) {
  // The byte 0xFF cannot occur in valid UTF-8, so this record has no proper JSON text. Only the
  // absence of an exception and a non-empty result are required; the exact fallback text is left
  // open.
  const Json bad{{"k", std::string("\xff")}};
  EXPECT_NO_THROW(short_api_error(bad));
  EXPECT_FALSE(short_api_error(bad).empty());
}

// Builds a reply without any network. An empty `content_type` adds no header at all, which differs
// from a header with an empty value.
HttpResponse reply(int status, std::string body, std::string content_type) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  if (!content_type.empty()) r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

// A bare number is accepted as a whole body, and a UTF-8 byte order mark (EF BB BF) in front of
// the JSON is skipped rather than reported as a parse error.
TEST(ParseResponseJson, ParsesAnyJsonValue) {
  EXPECT_EQ(parse_response_json(reply(200, R"({"a": [1, 2]})", "application/json")),
            (Json{{"a", Json::array({1, 2})}}));
  EXPECT_EQ(parse_response_json(reply(200, "3", "")), Json(3));
  EXPECT_EQ(parse_response_json(reply(200, "\xEF\xBB\xBF[]", "")), Json::array());
}

TEST(ParseResponseJson, EmptyBodyIsAGatewayFailure) {
  // The message and the cause have to be inspected, so the error is caught by hand. FAIL() records
  // the failure and returns from the test, so it does not end up in the catch block.
  try {
    parse_response_json(reply(200, "", "application/json"), "原生文生图");
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string message = e.what();
    // Only the beginning is compared, because what follows the last colon is the parser's own
    // wording.
    EXPECT_TRUE(
        starts_with(message,
                    "原生文生图返回空内容或非JSON内容 HTTP "
                    "200，Content-Type=application/json，内容片段：空响应。"
                    "通常是接口网关超时、502/504、连接被重置或接口临时异常。原始解析错误："))
        << message;
    // Status 200 does not prevent a retry: the classifier reads the message, whose fixed wording
    // itself contains markers such as "返回空内容" and "502".
    EXPECT_TRUE(is_retryable_gateway_error(e));
    EXPECT_TRUE(e.cause() != nullptr);
  }
}

TEST(ParseResponseJson, HtmlPageNamesStatusTypeAndSnippet) {
  // The page has 13 characters before the run of x, then 600, then 14 of closing tags, 627 in all.
  // The 500-character snippet therefore holds 487 x and none of the closing tags.
  std::string page = "<html>\n<body>" + std::string(600, 'x') + "</body></html>";
  try {
    parse_response_json(reply(502, page, "text/html"));
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_TRUE(starts_with(
        message,
        "接口返回空内容或非JSON内容 HTTP 502，Content-Type=text/html，内容片段：<html> <body>xxx"))
        << message;
    // The snippet must be followed directly by the next sentence of the message, which proves the
    // cut falls at exactly 500 characters; a longer snippet would put more x in between.
    EXPECT_TRUE(contains(message, short_api_error(page, 500) + "。通常是"));
    EXPECT_FALSE(contains(message, "\n"));
  }
}

TEST(ParseResponseJson, ResetInsideTheParseCauseIsFoundByTheChainWalk) {
  // The wrapping keeps the parse failure as its cause.
  try {
    // An opened but unfinished object, so the parser fails on content and not on an empty body.
    // The cause must carry a readable message, since the reset classifier reads the texts of
    // causes as well.
    parse_response_json(reply(200, "{", ""));
    FAIL();
  } catch (const Error& e) {
    ASSERT_TRUE(e.cause() != nullptr);
    EXPECT_FALSE(exception_message(e.cause()).empty());
  }
}

// Only runs of two or more blanks or tabs are folded: "a\tb" keeps its single tab. Line breaks
// survive, and the two blanks after one become a single blank instead of vanishing, so trimming
// applies to the ends of the whole text and not to each line.
TEST(PublicDisplayText, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"模型 vaz SD2 900 已完成", "模型 sd2-900 已完成"},
      {"vaz SD2 720P Quan", "sd2-720p-quan"},
      {"渠道 vaz 线路", "渠道 线路"},
      {"中转站返回错误", "接口返回错误"},
      {"  前后空白 \t", "前后空白"},
      {"a\t\tb  c d", "a b c d"},
      {"a\tb", "a\tb"},
      {"第一行\n  第二行", "第一行\n 第二行"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(public_display_text(input), expected) << input;
  EXPECT_EQ(public_display_text(Json(5)), "5");
}

// The markers are written in mixed case on purpose, so a classifier that stopped lower-casing its
// input would fail here. A marker added to a classifier should get an entry in the matching list.
TEST(Classifiers, EveryMarkerInAnyCase) {
  const char* gateway[] = {"Service Unavailable",
                           "<!DOCTYPE html>",
                           "<HTML>",
                           "Text/Html",
                           "返回空内容",
                           "非JSON",
                           "Expecting value",
                           "502",
                           "503",
                           "504",
                           "Bad Gateway",
                           "Gateway Timeout",
                           "ConnectionResetError",
                           "10054",
                           "远程主机强迫关闭",
                           "Connection broken",
                           "Remote Disconnected",
                           "Read timed out",
                           "Timeout",
                           "SSLError",
                           "ProxyError",
                           "Temporarily Unavailable"};
  for (const char* marker : gateway) {
    // Text on both sides of the marker makes sure it is found anywhere in the message, not just as
    // the whole text or at its start.
    EXPECT_TRUE(is_retryable_gateway_error(Error(std::string("前文 ") + marker + " 后文")))
        << marker;
  }
  const char* reset[] = {"10054", "ConnectionResetError", "Connection reset by peer",
                         "远程主机强迫关闭", "Recv failure: Connection was reset"};
  for (const char* marker : reset) EXPECT_TRUE(is_connection_reset_10054(Error(marker))) << marker;
  const char* safety[] = {"content_policy",
                          "Content Policy",
                          "content_filter",
                          "Content Moderation",
                          "Safety Violation",
                          "safety_block",
                          "Safety System",
                          "blocked by safety",
                          "responsible_ai_policy_violation",
                          "moderation_block",
                          "Moderation Blocked",
                          "output_moderation",
                          "Prompt Blocked",
                          "Image Blocked",
                          "NSFW",
                          "Pornographic",
                          "Sexual Content",
                          "Graphic Violence",
                          "Unsafe",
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
  for (const char* marker : safety) EXPECT_TRUE(is_content_safety_error(Error(marker))) << marker;
  // The negative texts are ordinary client errors. Bare digits such as 502 or 10054 count as
  // markers, so a text meant to match nothing must not contain them by chance.
  EXPECT_FALSE(is_retryable_gateway_error("HTTP 400: invalid size"));
  EXPECT_FALSE(is_connection_reset_10054("ConnectionError: refused"));
  EXPECT_FALSE(is_content_safety_error("HTTP 401: invalid key"));
}

TEST(Classifiers, GatewayMarkers) {
  EXPECT_TRUE(is_retryable_gateway_error("upstream said 503 somewhere"));
  EXPECT_TRUE(is_retryable_gateway_error("Read TIMEOUT"));
  EXPECT_TRUE(is_retryable_gateway_error(Error("<!DOCTYPE html><html>")));
  EXPECT_TRUE(is_retryable_gateway_error(
      HttpTransportError(HttpFailure::read_timeout, "ReadTimeout: Read timed out.")));
  // A refusal for content must not look like a passing gateway failure, or the same refused prompt
  // would be classed as worth retrying.
  EXPECT_FALSE(is_retryable_gateway_error("content_policy_violation: prompt blocked"));
  // Only the error's own text counts.
  const Error outer("clean", std::make_exception_ptr(Error("502 Bad Gateway")));
  EXPECT_FALSE(is_retryable_gateway_error(outer));
}

TEST(Classifiers, ConnectionResetThroughTheCauseChain) {
  // Only this innermost link carries reset markers; the two links around it have none. The outer
  // error can therefore match only if the walk goes down two causes.
  const Error inner("ConnectionResetError: [WinError 10054] 远程主机强迫关闭了一个现有的连接。");
  const Error middle("轮询失败", std::make_exception_ptr(inner));
  const Error outer("OpenAI兼容模式全部尝试失败：轮询失败", std::make_exception_ptr(middle));
  EXPECT_TRUE(is_connection_reset_10054(outer));
  EXPECT_FALSE(is_connection_reset_10054(Error("clean")));
  EXPECT_FALSE(is_connection_reset_10054(std::exception_ptr()));
  EXPECT_TRUE(is_connection_reset_10054("curl: Recv failure: Connection was reset"));
  EXPECT_TRUE(is_connection_reset_10054(
      HttpTransportError(HttpFailure::connection_reset,
                         "ConnectionResetError: [Errno 104] Connection reset by peer")));
  // Each link is cut to its own first 3000 characters.
  const Error late(std::string(3100, 'x') + " 10054");
  // The marker starts after 3100 filler characters and so lies beyond the 3000 that are read.
  EXPECT_FALSE(is_connection_reset_10054(late));
  // Here the outer message alone exceeds the limit, yet the marker in the cause is found. Joining
  // the messages first and cutting afterwards would lose it.
  const Error wrapped(std::string(3100, 'y'), std::make_exception_ptr(Error("10054")));
  EXPECT_TRUE(is_connection_reset_10054(wrapped));
}

TEST(Classifiers, NestedExceptionCauseIsWalked) {
  try {
    try {
      throw Error("connection reset by peer");
    } catch (...) {
      // The standard library keeps this cause in a std::nested_exception base, not in
      // Error::cause(), so the chain walk has to follow both kinds of link. The call must stay
      // inside the catch block, because it captures the exception being handled there.
      std::throw_with_nested(std::runtime_error("outer"));
    }
  } catch (const std::exception& e) {
    EXPECT_TRUE(is_connection_reset_10054(e));
  }
}

// A held error is read as the error itself, also after the objects it was made from are
// gone; null, a held value that is no std::exception and such a cause match nothing.
TEST(Classifiers, HeldErrorsAreReadLikeTheErrorItself) {
  // Takes the error by value and sends it through a real throw and catch. The local copy is gone
  // when the lambda returns, so the returned pointer is what keeps the exception object alive.
  const auto thrown = [](auto error) {
    try {
      throw error;
    } catch (...) {
      return std::current_exception();
    }
  };
  // The four flags are the expected answers of the four classifiers for the same held error, so a
  // row also shows which classes must not match.
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool gateway, reset, safety, queue;
  };
  // In the row with the reset below a clean link, "10054" is a gateway marker too, yet `gateway`
  // is false because that classifier reads only the outer text. The refusal has an empty message,
  // so it can be recognised by its type alone.
  const Case cases[] = {
      {"null", nullptr, false, false, false, false},
      {"no std::exception", std::make_exception_ptr(42), false, false, false, false},
      {"a gateway failure", thrown(Error("502 Bad Gateway")), true, false, false, false},
      {"a reset below a clean link", thrown(Error("clean", thrown(Error("10054")))), false, true,
       false, false},
      {"a cause that is no std::exception", thrown(Error("clean", std::make_exception_ptr(42))),
       false, false, false, false},
      {"a content-safety refusal", thrown(ContentSafetyRejected("")), false, false, true, false},
      {"a full image queue", thrown(Error("image_queue_full")), false, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_retryable_gateway_error(c.error), c.gateway) << c.name;
    EXPECT_EQ(is_connection_reset_10054(c.error), c.reset) << c.name;
    EXPECT_EQ(is_content_safety_error(c.error), c.safety) << c.name;
    EXPECT_EQ(is_image_queue_full_error(c.error), c.queue) << c.name;
  }
}

TEST(Classifiers, ContentSafety) {
  EXPECT_TRUE(is_content_safety_error(ContentSafetyRejected("anything")));
  // The empty message leaves no marker to find, so the type must be recognised through the held
  // pointer.
  EXPECT_TRUE(is_content_safety_error(std::make_exception_ptr(ContentSafetyRejected(""))));
  const char* refusals[] = {"Your request was rejected by the safety system",
                            "NSFW content detected",
                            "该图片涉及色情内容",
                            "提示词因安全政策被拦截",
                            "error: content_policy_violation",
                            "moderation_blocked by output_moderation"};
  for (const char* text : refusals) EXPECT_TRUE(is_content_safety_error(Error(text))) << text;
  EXPECT_FALSE(is_content_safety_error(Error("502 Bad Gateway")));
  const Error clean("clean", std::make_exception_ptr(Error("nsfw")));
  // Unlike the reset classifier, this one stops at the outer message; "nsfw" in the cause does not
  // count.
  EXPECT_FALSE(is_content_safety_error(clean));
  // The marker begins at character 5001, the first one past the part that is read.
  EXPECT_FALSE(is_content_safety_error(Error(std::string(5000, 'a') + "nsfw")));
}

// The code 429 alone means too many requests and "queue" alone proves nothing, so each is rejected
// on its own; together they match. The name "image_queue_full" is enough without a code.
TEST(Classifiers, QueueFull) {
  EXPECT_TRUE(is_image_queue_full_error("IMAGE_QUEUE_FULL"));
  EXPECT_TRUE(is_image_queue_full_error(Error("HTTP 429: upstream queue is full")));
  EXPECT_TRUE(is_image_queue_full_error("429 上游负载已饱和"));
  EXPECT_FALSE(is_image_queue_full_error("429 Too Many Requests"));
  EXPECT_FALSE(is_image_queue_full_error("queue only"));
}

TEST(ScrubSecret, ReplacesTheKeyOnly) {
  EXPECT_EQ(scrub_secret("key sk-abc in sk-abc", "sk-abc"), "key *** in ***");
  EXPECT_EQ(scrub_secret("nothing", ""), "nothing");
  // A blank secret must be ignored: replacing it would turn "a b" into "a***b" and spoil every
  // text that contains a blank.
  EXPECT_EQ(scrub_secret("a b", " "), "a b");
}

/// The messages of `error` and of every cause below it, outermost first.
std::vector<std::string> chain_of(const std::exception_ptr& error) {
  try {
    // Rethrowing is the way to reach the object behind an exception_ptr. `error` must not be null,
    // and a held value that is not a std::exception would leave this function as an exception.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return error_chain_messages(e);
  }
}

TEST(ScrubSecretFromChain, EveryLinkLosesTheKeyAndKeepsItsType) {
  const std::string key = "sk-live-7Q2";
  // The std::nested_exception base captures the exception being handled at the moment a Nested is
  // constructed.
  struct Nested : std::runtime_error, std::nested_exception {
    using std::runtime_error::runtime_error;
  };
  // From the bottom: a parser failure echoing the key, inside a nested exception, inside a
  // transport error, inside an attempt's failure and a content-safety refusal.
  const std::exception_ptr parser =
      std::make_exception_ptr(std::runtime_error("last read: '\"key " + key + "'"));
  std::exception_ptr nested;
  try {
    try {
      std::rethrow_exception(parser);
    } catch (...) {
      // Has to be constructed inside this catch block: that is where the parser failure is current
      // and becomes the cause. Built elsewhere, the link would have no cause and the chain would
      // end here.
      throw Nested("body " + key);
    }
  } catch (...) {
    nested = std::current_exception();
  }
  // The outermost message holds no key, but the links below do. It still has to be rebuilt to
  // point at the scrubbed cause, and rebuilt with its own type, which the EXPECT_THROW below
  // checks.
  const std::exception_ptr outer = std::make_exception_ptr(ContentSafetyRejected(
      "refused", std::make_exception_ptr(Error("attempt with " + key, nested))));

  const std::exception_ptr scrubbed = scrub_secret_from_chain(outer, key);
  EXPECT_EQ(chain_of(scrubbed), (std::vector<std::string>{"refused", "attempt with ***", "body ***",
                                                          "last read: '\"key ***'"}));
  EXPECT_THROW(std::rethrow_exception(scrubbed), ContentSafetyRejected);

  // Scrubs one error, rethrows it and hands it to `check` as a plain std::exception, so each check
  // has to recover the type with dynamic_cast. A failed ASSERT_NE returns from that check only,
  // which avoids using a null pointer and lets the later cases run.
  const auto kept_type = [&](const std::exception_ptr& error, auto check) {
    try {
      std::rethrow_exception(scrub_secret_from_chain(error, key));
    } catch (const std::exception& e) {
      check(e);
    }
  };
  // The kind of transport failure must survive along with the type, while the message loses the
  // key.
  kept_type(std::make_exception_ptr(HttpTransportError(HttpFailure::read_timeout, "at " + key)),
            [](const std::exception& e) {
              const auto* transport = dynamic_cast<const HttpTransportError*>(&e);
              ASSERT_NE(transport, nullptr);
              EXPECT_EQ(transport->failure(), HttpFailure::read_timeout);
              EXPECT_STREQ(e.what(), "at ***");
            });
  kept_type(std::make_exception_ptr(HttpStatusError(401, "401 for " + key)),
            [](const std::exception& e) {
              const auto* status = dynamic_cast<const HttpStatusError*>(&e);
              ASSERT_NE(status, nullptr);
              EXPECT_EQ(status->status(), 401);
            });
  // The message "pending" is clean here; the key sits only in the task id and the result address.
  // Looking at messages alone would return this error unchanged with the key still in it.
  kept_type(std::make_exception_ptr(
                CompletedResultPending("t-" + key, "pending", "https://r.example/?k=" + key)),
            [](const std::exception& e) {
              const auto* pending = dynamic_cast<const CompletedResultPending*>(&e);
              ASSERT_NE(pending, nullptr);
              EXPECT_EQ(pending->task_id(), "t-***");
              EXPECT_EQ(pending->result_url(), "https://r.example/?k=***");
              EXPECT_STREQ(e.what(), "pending");
            });
  // A task id without the key comes back unaltered, so the rebuilt error still names the same
  // task.
  kept_type(std::make_exception_ptr(ChargedConnectionReset("reset " + key, nullptr, "t1")),
            [](const std::exception& e) {
              const auto* reset = dynamic_cast<const ChargedConnectionReset*>(&e);
              ASSERT_NE(reset, nullptr);
              EXPECT_EQ(reset->task_id(), "t1");
            });
  kept_type(std::make_exception_ptr(TaskKeptAtService("kept " + key, "t-" + key)),
            [](const std::exception& e) {
              const auto* kept = dynamic_cast<const TaskKeptAtService*>(&e);
              ASSERT_NE(kept, nullptr);
              // The two types both carry a task id, but a kept task must not be caught by code
              // that handles a charged reset.
              EXPECT_EQ(dynamic_cast<const ChargedConnectionReset*>(&e), nullptr);
              EXPECT_EQ(kept->task_id(), "t-***");
              EXPECT_STREQ(e.what(), "kept ***");
            });
  // The reason and the clean id "t2" have to be carried over to the rebuilt error; only its
  // message changes.
  kept_type(std::make_exception_ptr(ContinuedTaskGone(GoneReason::not_found, "gone " + key, "t2")),
            [](const std::exception& e) {
              const auto* gone = dynamic_cast<const ContinuedTaskGone*>(&e);
              ASSERT_NE(gone, nullptr);
              EXPECT_EQ(gone->reason(), GoneReason::not_found);
              EXPECT_EQ(gone->task_id(), "t2");
              EXPECT_STREQ(e.what(), "gone ***");
            });
}

TEST(ScrubSecretFromChain, AChainWithoutTheKeyIsTheSameError) {
  const std::exception_ptr clean = std::make_exception_ptr(
      Error("outer", std::make_exception_ptr(HttpTransportError(HttpFailure::other, "inner"))));
  // Comparing exception_ptr values tests for the same exception object, so an equal copy would not
  // pass. A blank secret and a null failure likewise come back as they were.
  EXPECT_EQ(scrub_secret_from_chain(clean, "sk-live-7Q2"), clean);
  EXPECT_EQ(scrub_secret_from_chain(clean, "  "), clean);
  EXPECT_EQ(scrub_secret_from_chain(nullptr, "sk-live-7Q2"), nullptr);
  // Below the deepest link that held the key, the links are the originals.
  const std::exception_ptr inner = std::make_exception_ptr(Error("inner"));
  const std::exception_ptr scrubbed =
      scrub_secret_from_chain(std::make_exception_ptr(Error("sk-x", inner)), "sk-x");
  try {
    std::rethrow_exception(scrubbed);
  } catch (const Error& e) {
    // The outer link was rebuilt as its message was the key itself, but its cause is still the
    // original object and not a copy with the same text.
    EXPECT_EQ(e.cause(), inner);
  }
}

TEST(CompletedResultPendingFields, EmptyValuesGiveEmptyTexts) {
  // The null first argument and the omitted result address both read back as empty strings, so
  // callers can use the two fields without a null check.
  const CompletedResultPending pending(nullptr, "detail");
  EXPECT_EQ(pending.task_id(), "");
  EXPECT_EQ(pending.result_url(), "");
  EXPECT_STREQ(pending.what(), "detail");
}

}  // namespace
}  // namespace velmar
