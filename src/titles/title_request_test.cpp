/*
 * Runs analyze_title against a local fake service and checks both sides of the exchange: what was
 * sent and what the caller gets back or catches. The TitleExchange fixture supplies a service, a
 * temporary folder, a real image and a ready request; a test scripts the reply with service.on,
 * changes the request where needed and then reads the recorded requests. Plain tests cover the
 * helpers that need no service. Table-driven tests print the case name on failure, so one run
 * shows every failing row.
 */
#include "titles/title_request.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "base/text.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"
#include "titles/tables.h"
#include "titles/test_support.h"
#include "titles/title_endpoint.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPath = "/title/v1/chat/completions";

/// A chat-completions reply whose answer text is `content`.
FakeReply chat_reply(const Json& content) {
  // `content` is a Json value, so tests can pass a string, a list of parts or another kind that
  // _response_text has to cope with.
  return FakeReply::json(Json{
      {"id", "chat-1"},
      {"choices",
       Json::array(
           {Json{{"index", 0}, {"message", Json{{"role", "assistant"}, {"content", content}}}}})}});
}

// The object is dumped to a string first: the model's answer is JSON text inside the reply's own
// JSON, so it gets parsed twice.
FakeReply answer(const Json& object) { return chat_reply(object.dump()); }

/// A fake title service at a test model file's address, an image and a request for it.
class TitleExchange : public ::testing::Test {
 protected:
  FakeService service;
  TempDir dir;
  // Declared after `dir` because members are initialised in order and this one writes into that
  // folder. The Chinese name with a blank also shows up in the expected prompts.
  fs::path image = testing::write_png(dir / "杯子 1.png", 40, 30);

  // The blanks around the instruction and the address are there to prove the trimming. The two
  // keys differ, so the Authorization header shows which provider was chosen.
  TitleRequest request(std::string platform = "TEMU", std::string provider = "openai") {
    TitleRequest r;
    r.image_path = image;
    r.platform = std::move(platform);
    r.instruction = "  写一个标题  ";
    r.language = "English";
    r.product_name = "马克杯";
    r.model_config = Json{{"name", "测试模型"},
                          {"model", "vision-1"},
                          {"provider", provider},
                          {"base_url", "  " + service.url(kPath) + " "}};
    r.api_keys = {{"openai", "key-openai"}, {"volcengine", "key-volc"}};
    // Loopback satisfies the scheme rule for plain http, but the host still has to be listed, or
    // the endpoint check would refuse the fake service.
    r.trusted_hosts = {"127.0.0.1"};
    r.timeout = 5;
    return r;
  }
  // at() throws when fewer than n + 1 requests arrived, so a missing request fails the test
  // instead of reading past the end.
  Json sent(std::size_t n = 0) { return service.requests("POST", kPath).at(n).json(); }
  std::string prompt_sent(std::size_t n = 0) {
    return sent(n)["messages"][0]["content"][0]["text"].get<std::string>();
  }
};

TEST_F(TitleExchange, TemuPromptBodyAndHeadersAreSentAsTheRequestSays) {
  service.on("POST", kPath,
             answer({{"title", "  Red   Mug\n"}, {"risk", " 风险等级：低 "}, {"extra", 3}}));
  const TitleResult result = analyze_title(request());
  // Compares the whole object: white space is collapsed in title and risk, and the unknown key
  // "extra" comes through unchanged.
  EXPECT_EQ(result, (Json{{"title", "Red Mug"}, {"risk", "风险等级：低"}, {"extra", 3}}));

  const FakeRequest sent_request = service.requests().at(0);
  EXPECT_EQ(sent_request.header("Authorization"), "Bearer key-openai");
  EXPECT_EQ(sent_request.header("Content-Type"), "application/json");
  const Json body = sent_request.json();
  EXPECT_EQ(body["model"], "vision-1");
  EXPECT_EQ(body["temperature"], 0.2);
  EXPECT_EQ(body["response_format"], (Json{{"type", "json_object"}}));
  EXPECT_FALSE(body.contains("thinking"));
  // The names are compared in order, and that order is not alphabetical, so this also relies on
  // Json keeping the order of insertion.
  std::vector<std::string> keys;
  for (const auto& item : body.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"model", "messages", "temperature", "response_format"}));
  EXPECT_EQ(body["messages"][0]["role"], "user");
  const Json image_part = body["messages"][0]["content"][1];
  EXPECT_EQ(image_part["type"], "image_url");
  EXPECT_EQ(image_part["image_url"]["detail"], "high");
  const std::string url = image_part["image_url"]["url"].get<std::string>();
  // An ASSERT because the next step cuts off exactly these 23 characters before decoding.
  ASSERT_TRUE(starts_with(url, "data:image/jpeg;base64,"));
  const std::string jpeg = base64_decode(url.substr(23));
  // The bytes FF D8 FF open a JPEG, which shows that the PNG written by the fixture was converted
  // before it was sent.
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");

  EXPECT_EQ(
      prompt_sent(),
      "写一个标题\n用户已明确填写产品名称：马克杯。标题必须按该产品名称和产品类别撰写；"
      "图片分析用于补充图案、颜色、外观和用途，不得把产品识别成其他类别。\n\n"
      "文件名：杯子 1.png\n平台：TEMU\n"
      "只返回JSON对象：{\"title\":\"适合TEMU的English商品标题\",\"risk\":\"中文侵权风险说明\"}。"
      "risk必须使用中文并以“风险等级：低/中/"
      "高”之一开头；标题使用English；不要包含品牌或无法确认的信息。");
}

TEST_F(TitleExchange, AmazonPromptAndNormalisationCutsToThePlatformLimits) {
  // The cleaned start "fire wolf art d cor " is 20 bytes long, so 230 of the 300 letters z remain
  // within the 250-byte limit.
  const std::string long_terms = "Fire-Wolf, ART!! Décor " + std::string(300, 'z');
  service.on("POST", kPath,
             answer({{"title", std::string(60, 'T')},
                     {"highlights", "  Bold\nglow " + std::string(200, 'h')},
                     {"search_terms", long_terms},
                     {"risk", "风险等级：中"}}));
  TitleRequest r = request("亚马逊", "volcengine");
  // An instruction of white space only has to select the default text, and a blank product name
  // has to leave out the product rule.
  r.instruction = " \n ";
  r.product_name = " ";
  const TitleResult result = analyze_title(r);
  EXPECT_EQ(result["title"], std::string(45, 'T'));
  // "Bold glow " takes 10 characters, which leaves room for 115 of the 200 letters h.
  EXPECT_EQ(utf8_length(result["highlights"].get<std::string>()), 125u);
  EXPECT_TRUE(starts_with(result["highlights"].get<std::string>(), "Bold glow hhh"));
  const std::string terms = result["search_terms"].get<std::string>();
  EXPECT_TRUE(starts_with(terms, "fire wolf art d cor zzz")) << terms;
  EXPECT_EQ(terms.size(), 250u);

  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer key-volc");
  EXPECT_EQ(sent()["thinking"], (Json{{"type", "disabled"}}));
  EXPECT_EQ(
      prompt_sent(),
      std::string(DEFAULT_INSTRUCTION) + "\n\n文件名：杯子 1.png\n平台：亚马逊\n" +
          "只返回JSON对象：{\"title\":\"不超过45字符\",\"highlights\":\"不超过125字符\","
          "\"search_terms\":\"不超过250字节的小写英文无标点\",\"risk\":\"侵权风险说明\"}。"
          "侵权风险说明必须使用中文并以“风险等级：低/中/高”之一开头。标题、亮点和Search Terms使用"
          "English，字符限制必须严格遵守。");
}

TEST_F(TitleExchange, TemuLeavesHighlightsAndSearchTermsAsSent) {
  // The 60-character title and the punctuation would both be changed under the Amazon rules. The
  // empty risk shows that only the title must not be empty.
  service.on(
      "POST", kPath,
      answer(
          {{"title", std::string(60, 'T')}, {"risk", ""}, {"search_terms", "Keep THIS, as-is"}}));
  const TitleResult result = analyze_title(request());
  EXPECT_EQ(result["title"], std::string(60, 'T'));
  EXPECT_EQ(result["search_terms"], "Keep THIS, as-is");
  EXPECT_FALSE(result.contains("highlights"));
}

TEST_F(TitleExchange, OptionalFieldsAreDroppedOnceWhenA400NamesThem) {
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;
    std::size_t requests;
    std::string failure;  // empty: success
  };
  // The expected request count is the main point of each row: two at most, and one unless the
  // status is 400 and the body names an optional field. In the second row the same reply answers
  // both requests, so the resend fails with it as well.
  const Case cases[] = {
      {"400 naming response_format, then success",
       {FakeReply::text("unknown field response_format", 400),
        answer({{"title", "A"}, {"risk", ""}})},
       2,
       ""},
      {"400 naming thinking twice: no third request",
       {FakeReply::text("thinking not allowed", 400)},
       2,
       "接口错误 HTTP 400：thinking not allowed"},
      {"422 naming thinking is not resent",
       {FakeReply::text("bad thinking", 422)},
       1,
       "接口错误 HTTP 422：bad thinking"},
      {"400 naming neither is not resent",
       {FakeReply::text("bad image", 400)},
       1,
       "接口错误 HTTP 400：bad image"},
  };
  for (const Case& c : cases) {
    // Without this, the count and sent(n) would include requests of earlier rows.
    service.clear_requests();
    service.on("POST", kPath, c.replies);
    try {
      // Uses volcengine because only its body has both optional fields to begin with.
      analyze_title(request("TEMU", "volcengine"));
      EXPECT_TRUE(c.failure.empty()) << c.name;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.failure) << c.name;
      EXPECT_FALSE(_is_retryable_connection_error(error)) << c.name;
    }
    // An ASSERT, since sent(1) below needs the second request to exist.
    ASSERT_EQ(service.count("POST", kPath), c.requests) << c.name;
    if (c.requests == 2) {
      EXPECT_FALSE(sent(1).contains("response_format")) << c.name;
      EXPECT_FALSE(sent(1).contains("thinking")) << c.name;
      EXPECT_TRUE(sent(0).contains("thinking")) << c.name;
    }
  }
}

TEST_F(TitleExchange, FailuresCarryTheirMessagesRetryClassesAndShortReasons) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string message_start;
    bool retryable;
    std::string reason;
  };
  const std::string long_body(500, 'e');
  // Each row gives the start of the message, the retry class and the complete short reason. In the
  // 503 row the prefix is 14 characters long, so the message keeps 400 letters e but the
  // 160-character reason only 146. The HTML page and the reset are the two retryable rows; the
  // page is so despite its status 200.
  const Case cases[] = {
      {"401", FakeReply::text("Incorrect API key provided", 401),
       "接口错误 HTTP 401：Incorrect API key", false,
       "接口错误 HTTP 401：Incorrect API key provided"},
      {"429", FakeReply::text("rate limited", 429), "接口错误 HTTP 429：rate limited", false,
       "接口错误 HTTP 429：rate limited"},
      {"503 body cut to 400", FakeReply::text(long_body, 503),
       "接口错误 HTTP 503：" + std::string(400, 'e'), false,
       "接口错误 HTTP 503：" + std::string(146, 'e')},
      {"content_filter is a policy rejection",
       FakeReply::text("{\"error\":\"content_filter\"}", 400), "接口错误 HTTP 400：", false,
       "违反平台政策"},
      {"HTML page with 200", FakeReply::text("<html>gateway</html>", 200, "text/html"),
       "ReplyNotJSON", true, "接口连接失败"},
      {"reset", FakeReply::connection_reset(), "ConnectionResetError", true, "接口连接失败"},
      {"empty title", answer({{"title", " \n "}, {"risk", "x"}}), "模型返回的标题为空。", false,
       "模型返回的标题为空。"},
      {"no choices", FakeReply::json({{"choices", Json::array()}, {"id", "x"}}),
       "接口未返回标题内容：{\"choices\": [], \"id\": \"x\"}", false,
       "接口未返回标题内容：{\"choices\": [], \"id\": \"x\"}"},
      {"answer is a list", chat_reply("[1, 2]"), "模型返回格式不正确。", false,
       "模型返回格式不正确。"},
      {"answer without braces", chat_reply("no json here"), "模型没有返回可识别的 JSON 标题结果。",
       false, "模型没有返回可识别的 JSON 标题结果。"},
      {"choice of another shape", FakeReply::json({{"choices", Json::array({"text"})}}),
       "接口返回的标题内容格式不正确。", false, "接口返回的标题内容格式不正确。"},
  };
  for (const Case& c : cases) {
    service.on("POST", kPath, c.reply);
    try {
      analyze_title(request());
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Error& error) {
      // Only the start is compared, because some messages go on with text that the row does not
      // spell out.
      EXPECT_TRUE(starts_with(error.what(), c.message_start)) << c.name << ": " << error.what();
      EXPECT_EQ(_is_retryable_connection_error(error), c.retryable) << c.name;
      EXPECT_EQ(_friendly_title_error(error), c.reason) << c.name;
    }
  }
}

TEST_F(TitleExchange, AReplySlowerThanTheReadTimeoutIsAConnectionFailure) {
  FakeReply slow = answer({{"title", "A"}});
  // The stall is longer than the 0.3 s read time-out set below, so the client has to give up
  // first.
  slow.stall = 2;
  service.on("POST", kPath, slow);
  TitleRequest r = request();
  r.timeout = 0.3;
  try {
    analyze_title(r);
    FAIL() << "the reply stalled past the time-out";
  } catch (const TitleTransportError& error) {
    EXPECT_EQ(_friendly_title_error(error), "接口连接失败");
  }
}

TEST_F(TitleExchange, AnswerTextsFromFencesProseAndContentLists) {
  struct Case {
    const char* name;
    Json content;
    std::string title;
  };
  // The fenced rows are cleaned before the first parse, while the prose row depends on the brace
  // search. In the list row the two texts join to one object across a line break, and including
  // the bare string "ignored" would make it unreadable.
  const Case cases[] = {
      {"fenced json", "```json\n{\"title\": \"F\"}\n```", "F"},
      {"fenced JSON in capitals", "```JSON {\"title\": \"G\"} ```", "G"},
      {"surrounded by prose", "这是结果：{\"title\": \"P\", \"risk\": \"低\"} 谢谢", "P"},
      {"content list of two texts and a string",
       Json::array({Json{{"type", "text"}, {"text", "{\"title\":"}}, "ignored",
                    Json{{"type", "text"}, {"text", "\"L\"}"}}}),
       "L"},
  };
  for (const Case& c : cases) {
    service.on("POST", kPath, chat_reply(c.content));
    EXPECT_EQ(analyze_title(request())["title"], c.title) << c.name;
  }
}

TEST(TitleAnswer, ExtractJsonCases) {
  EXPECT_EQ(_extract_json("  {\"a\": 1}  "), (Json{{"a", 1}}));
  EXPECT_EQ(_extract_json("```\n{\"a\": 2}```"), (Json{{"a", 2}}));
  // The span runs from the first brace to the last and so takes in "und". The check below makes
  // sure the parser's own error is reported, not the one for an answer without braces.
  EXPECT_THROW(_extract_json("{\"a\": 1} und {\"b\": 2}"), Error);
  try {
    _extract_json("{\"a\": 1} und {\"b\": 2}");
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()), TITLE_NO_JSON);
  }
  // In "} reversed {" both braces exist, but the last "}" is at 0 and the first "{" at 11, so
  // there is no span to read.
  for (const char* text : {"", "plain", "} reversed {"}) {
    try {
      _extract_json(text);
      ADD_FAILURE() << text;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), std::string(TITLE_NO_JSON)) << text;
    }
  }
  // 100 levels exceed REPLY_MAX_DEPTH, and with no braces to fall back on the call still ends in
  // an Error.
  EXPECT_THROW(_extract_json(std::string(100, '[') + std::string(100, ']')), Error);
}

TEST(TitleAnswer, ResponseTextOfContentKinds) {
  const auto reply = [](const Json& content) {
    return Json{{"choices", Json::array({Json{{"message", Json{{"content", content}}}}})}};
  };
  // Empty text, null and an empty record all read as "", while a number is turned into its text.
  EXPECT_EQ(_response_text(reply("")), "");
  EXPECT_EQ(_response_text(reply(nullptr)), "");
  EXPECT_EQ(_response_text(reply(Json::object())), "");
  EXPECT_EQ(_response_text(reply(5)), "5");
  // A choice without a message is treated like one with empty content, not as a wrong shape.
  EXPECT_EQ(_response_text(Json{{"choices", Json::array({Json::object()})}}), "");
  EXPECT_THROW(_response_text(Json::array()), Error);
}

TEST_F(TitleExchange, KeysAndAddressesAreCheckedBeforeAnyRequest) {
  // The service is ready to answer successfully, so a check that let a request through would show
  // up as a missing exception or in the request count.
  service.on("POST", kPath, answer({{"title", "A"}}));
  struct Case {
    const char* name;
    std::string provider;
    std::string base_url;
    std::string message;
  };
  // Each row breaks one rule. The first keeps a usable address and lacks only the key. The
  // plain-http row names the provider's own host and fails by its scheme. In the last row
  // everything before "@" is user info, so the host in the message is the one after it.
  const Case cases[] = {
      {"provider without a key", "unknown", service.url(kPath), std::string(TITLE_NO_KEY)},
      {"foreign host", "openai", "https://titles.example.net/v1/chat/completions",
       "标题模型地址不受信任：titles.example.net"},
      {"plain http to another machine", "openai", "http://api.openai.com/v1/chat/completions",
       "标题模型地址不受信任：api.openai.com"},
      {"user info does not hide the host", "openai", "https://api.openai.com@evil.example/v1",
       "标题模型地址不受信任：evil.example"},
  };
  for (const Case& c : cases) {
    TitleRequest r = request("TEMU", c.provider);
    r.model_config["base_url"] = c.base_url;
    try {
      analyze_title(r);
      ADD_FAILURE() << c.name;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.message) << c.name;
      EXPECT_FALSE(_is_retryable_connection_error(error)) << c.name;
    }
  }
  EXPECT_EQ(service.requests().size(), 0u);
  // The host list is empty here, so each address passes on its provider's default host alone; the
  // last check shows that this host does not count for another provider.
  EXPECT_NO_THROW(check_title_endpoint("https://api.openai.com/v1/chat/completions", "openai", {}));
  EXPECT_NO_THROW(
      check_title_endpoint("https://ark.cn-beijing.volces.com/api/v3/chat", "volcengine", {}));
  EXPECT_THROW(check_title_endpoint("https://api.openai.com/v1", "volcengine", {}), Error);
}

TEST_F(TitleExchange, AnEmptyAddressFailsInTheClientAsAConnectionFailure) {
  TitleRequest r = request();
  // With no address the endpoint check returns without throwing, so the failure has to come from
  // the HTTP client and be retryable.
  r.model_config.erase("base_url");
  try {
    analyze_title(r);
    FAIL();
  } catch (const Error& error) {
    EXPECT_TRUE(_is_retryable_connection_error(error)) << error.what();
    EXPECT_EQ(_friendly_title_error(error), "接口连接失败");
  }
}

TEST_F(TitleExchange, TheKeyNeverReachesAnErrorText) {
  // The reply repeats the key that the fixture uses for openai, and an error message quotes the
  // reply body, so the text would contain the key without the masking.
  service.on("POST", kPath, FakeReply::text("bad key key-openai given", 401));
  try {
    analyze_title(request());
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()).find("key-openai"), std::string::npos) << error.what();
  }
}

TEST_F(TitleExchange, AnImageThatCannotBeReadFailsBeforeTheKeyIsLookedAt) {
  dir.write("broken.png", "no image");
  // This provider has no key, so TITLE_NO_KEY would appear if the key were looked up before the
  // image was read.
  TitleRequest r = request("TEMU", "unknown");
  r.image_path = dir / "broken.png";
  try {
    analyze_title(r);
    FAIL();
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()), TITLE_NO_KEY);
    EXPECT_FALSE(_is_retryable_connection_error(error));
  }
  EXPECT_EQ(service.requests().size(), 0u);
}

TEST(TitleFailureText, FriendlyReasons) {
  struct Case {
    const char* name;
    std::string message;
    bool transport;
    std::string reason;
  };
  // The first row is a transport error whose text also contains a policy word in capitals, which
  // covers both the precedence and the lower-casing. The blank text is trimmed to nothing and gets
  // the general reason.
  const Case cases[] = {
      {"policy wins over transport", "Safety system said no", true, "违反平台政策"},
      {"Chinese policy word", "内容审核未通过", false, "违反平台政策"},
      {"transport", "ReadTimeout: Read timed out.", true, "接口连接失败"},
      {"long text cut to 160", std::string(200, 'x'), false, std::string(160, 'x')},
      {"trimmed", "  短文本 \n", false, "短文本"},
      {"empty", "   ", false, "接口处理失败"},
  };
  for (const Case& c : cases) {
    // The reason depends on the dynamic type behind the std::exception reference, so the same text
    // can give different results for the two classes.
    const std::string reason = c.transport ? _friendly_title_error(TitleTransportError(c.message))
                                           : _friendly_title_error(Error(c.message));
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace velmar::titles

namespace velmar::titles {
namespace {

TEST(TitleReplyJson, DepthLimitAndNonJson) {
  // Builds lists nested `depth` levels deep with nothing inside, so nested(2) is "[[]]".
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // null: parsed
  };
  // The first two rows sit on either side of REPLY_MAX_DEPTH. At 100,000 levels the JSON reader
  // itself refuses the text, which is why that row expects the reader's message and not the depth
  // message of parse_reply_json.
  const Case cases[] = {
      {"64 levels are read", nested(64), nullptr},
      {"65 levels are refused", nested(65), "JSON 嵌套过深：超过 64 层。"},
      {"a hostile depth is refused without a crash", nested(100'000), "JSON 格式错误"},
      {"a text is no JSON", "<html>bad gateway</html>", "JSON 格式错误"},
  };
  for (const Case& c : cases) {
    if (c.error == nullptr) {
      EXPECT_NO_THROW(parse_reply_json(c.text)) << c.name;
      continue;
    }
    try {
      parse_reply_json(c.text);
      ADD_FAILURE() << c.name;
    } catch (const Error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.error)) << c.name << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace velmar::titles
