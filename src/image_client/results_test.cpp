#include "image_client/results.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/hash.h"
#include "base/json_walk.h"
#include "base/text.h"
#include "image_client/gemini.h"
#include "testing/fake_service.h"

namespace velmar {
namespace {

const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string PNG_B64 = base64_encode(PNG);
const std::string JPEG = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif";

/// A download context whose routes must not be used.
struct NoNetwork {
  std::atomic<int> calls{0};
  ResultDownload download() {
    ResultDownload d;
    d.request_api_key = "sk-test";
    d.route_base_url = "https://relay.example/v1";
    d.timeout = 60;
    d.send_direct = [this](const HttpRequest&) -> HttpResponse {
      ++calls;
      throw Error("direct route used");
    };
    d.send_system = d.send_direct;
    return d;
  }
};

struct ShapeCase {
  const char* name;
  Json reply;
  std::optional<std::string> expected;
};

TEST(ExtractAnyImage, ReplyShapes) {
  const std::string other = base64_encode("other");
  const ShapeCase cases[] = {
      {"b64_json at top", Json{{"b64_json", PNG_B64}}, PNG},
      {"data list of b64_json",
       Json{{"created", 1},
            {"data", Json::array({Json{{"b64_json", PNG_B64}}, Json{{"b64_json", other}}})}},
       PNG},
      {"b64_json wins over url whatever the order",
       Json{{"url", "https://cdn.example/a.png"}, {"b64_json", PNG_B64}}, PNG},
      {"data URI in a Base64 key", Json{{"image_base64", "data:image/png;base64," + PNG_B64}}, PNG},
      {"blank Base64 key passed over, data URI url",
       Json{{"b64_json", "   "}, {"url", "data:image/png;base64," + PNG_B64}}, PNG},
      {"broken groups go on with next Base64 key", Json{{"b64_json", "abc"}, {"base64", PNG_B64}},
       PNG},
      {"non-alphabet only gives empty bytes, no download",
       Json{{"b64_json", "!!!"}, {"url", "https://cdn.example/a.png"}}, std::string()},
      {"non-ASCII Base64 passed over", Json{{"b64", "图图图图"}, {"data_base64", PNG_B64}}, PNG},
      {"image_url object with data URI",
       Json{{"image_url", Json{{"url", "data:image/jpeg;base64," + PNG_B64}}}}, PNG},
      {"data key data URI", Json{{"data", "data:image/webp;base64," + PNG_B64}}, PNG},
      {"responses output",
       Json{{"output",
             Json::array({Json{{"type", "reasoning"}},
                          Json{{"type", "image_generation_call"},
                               {"result", "x"},
                               {"content", Json::array({Json{{"b64_json", PNG_B64}}})}}})}},
       PNG},
      {"nested output content",
       Json{{"output", Json::array({Json{
                           {"content", Json::array({Json{{"type", "output_text"}, {"text", "hi"}},
                                                    Json{{"type", "output_image"},
                                                         {"image_url", "data:image/png;base64," +
                                                                           PNG_B64}}})}}})}},
       PNG},
      {"array of elements", Json::array({Json{{"x", 1}}, Json{{"b64_json", PNG_B64}}}), PNG},
      {"empty nested result goes on",
       Json::array({Json{{"b64_json", "!!"}}, Json{{"b64_json", PNG_B64}}}), PNG},
      {"leading blank before https not downloaded", Json{{"url", " https://cdn.example/a.png"}},
       std::nullopt},
      {"plain text with no image", Json{{"text", "sorry"}}, std::nullopt},
      {"markdown link is text, not a URL key",
       Json{{"content", "![img](https://cdn.example/a.png)"}}, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"number", 3, std::nullopt},
      {"boolean", true, std::nullopt},
      {"bare text", "https://cdn.example/a.png", std::nullopt},
  };
  for (const ShapeCase& c : cases) {
    NoNetwork net;
    std::optional<std::string> got = extract_any_image(c.reply, net.download());
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(net.calls.load(), 0) << c.name;
  }
}

class ResultDownloadTest : public ::testing::Test {
 protected:
  FakeService service;
  FakeService other;

  ResultDownload route(const std::string& base) {
    ResultDownload d;
    d.request_api_key = "sk-secret-key";
    d.route_base_url = base;
    d.timeout = 10;
    return d;
  }
};

TEST_F(ResultDownloadTest, UrlIsDownloadedWithFixedHeadersAndKeyOnTheRouteHost) {
  service.on("GET", "/files/a.png", FakeReply::bytes(PNG, "image/png"));
  other.on("GET", "/files/b.png", FakeReply::bytes(JPEG, "image/jpeg"));

  const Json reply{{"data", Json::array({Json{{"url", service.url("/files/a.png")}}})}};
  EXPECT_EQ(extract_any_image(reply, route(service.url("/v1"))), PNG);
  const auto own = service.requests("GET", "/files/a.png");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].header("Authorization"), "Bearer sk-secret-key");
  EXPECT_EQ(own[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
  EXPECT_EQ(own[0].header("Accept"), "image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
  EXPECT_EQ(own[0].header("Connection"), "close");

  EXPECT_EQ(extract_any_image(Json{{"url", other.url("/files/b.png")}}, route(service.url("/v1"))),
            JPEG);
  const auto foreign = other.requests("GET", "/files/b.png");
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_FALSE(foreign[0].has_header("Authorization"));
}

TEST_F(ResultDownloadTest, DirectRefusalFallsBackToTheSystemRoute) {
  service.on("GET", "/r.png",
             std::vector<FakeReply>{FakeReply::text("forbidden", 403),
                                    FakeReply::bytes(PNG, "image/png")});
  EXPECT_EQ(download_result_image(service.url("/r.png"), route("https://elsewhere.example")), PNG);
  EXPECT_EQ(service.count("GET", "/r.png"), 2u);
}

TEST_F(ResultDownloadTest, ErrorPagesAndEmptyBodiesAreFailedDownloads) {
  const FakeReply bad_bodies[] = {
      FakeReply::text("<!doctype html><html>502</html>", 200, "text/html"),
      FakeReply::json(Json{{"error", "expired"}}),
      FakeReply::bytes("", "image/png"),
  };
  for (const FakeReply& bad : bad_bodies) {
    service.on("GET", "/bad.png", bad);
    try {
      download_result_image(service.url("/bad.png"), route(service.url("/v1")));
      FAIL() << bad.body;
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_TRUE(starts_with(
          message, "结果图直连和系统网络路由均下载失败；直连=结果图下载内容不是图片 HTTP 200"))
          << message;
      EXPECT_TRUE(contains(message, "；系统路由=结果图下载内容不是图片")) << message;
    }
  }
}

TEST_F(ResultDownloadTest, BothRoutesFailingRaisesWithBothShortTextsAndNoKey) {
  service.on("GET", "/gone.png", FakeReply::text("missing sk-secret-key", 404));
  other.on("GET", "/reset.png", FakeReply::connection_reset());
  const Json reply =
      Json::array({Json{{"url", service.url("/gone.png")}}, Json{{"b64_json", PNG_B64}}});
  try {
    extract_any_image(reply, route(service.url("/v1")));
    FAIL() << "a failed download must not be skipped";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_TRUE(starts_with(message, "结果图直连和系统网络路由均下载失败；直连=HTTP 404 Client Error"))
        << message;
    EXPECT_TRUE(contains(message, "；系统路由=HTTP 404 Client Error")) << message;
    EXPECT_FALSE(contains(message, "sk-secret-key"));
    EXPECT_TRUE(e.cause() != nullptr);
  }
  try {
    download_result_image(other.url("/reset.png"), route(other.url("/v1")));
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(contains(e.what(), "直连=ConnectionResetError")) << e.what();
  }
}

TEST_F(ResultDownloadTest, ReadTimeoutFollowsTheClientTimeout) {
  HttpRequest seen;
  ResultDownload d = route("https://x.example");
  d.send_direct = [&](const HttpRequest& r) {
    seen = r;
    return HttpResponse{.status = 200, .body = PNG};
  };
  for (auto [timeout, read] : {std::pair{10, 30.0}, {60, 60.0}, {1800, 180.0}}) {
    d.timeout = timeout;
    download_result_image("https://cdn.example/a.png", d);
    EXPECT_EQ(seen.connect_timeout, 20);
    EXPECT_EQ(seen.read_timeout, read);
  }
}

TEST(MaySendRouteKey, SchemeHostAndPortMustMatch) {
  struct Case {
    const char* url;
    const char* route;
    bool expected;
  } cases[] = {
      {"https://relay.example/files/a.png", "https://relay.example/v1", true},
      {"https://RELAY.example:443/a.png", "https://relay.example", true},
      {"https://relay.example:8443/a.png", "https://relay.example/v1", false},
      {"http://relay.example/a.png", "http://relay.example/v1", false},
      {"http://relay.example/a.png", "https://relay.example/v1", false},
      {"https://cdn.relay.example/a.png", "https://relay.example/v1", false},
      {"http://127.0.0.1:5000/a.png", "http://127.0.0.1:5000/v1", true},
      {"http://127.0.0.1:5001/a.png", "http://127.0.0.1:5000/v1", false},
      {"https://user@relay.example/a.png", "https://relay.example/v1", false},
      {"https://relay.example/a.png", "not a url", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(may_send_route_key(c.url, c.route), c.expected) << c.url << " " << c.route;
}

TEST(ParseUrl, PartsAndBrokenHosts) {
  const ParsedUrl u = parse_url("HTTPS://me@Example.COM:8443/a/b?q=1#f");
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.user, "me");
  EXPECT_EQ(u.host, "example.com");
  EXPECT_EQ(u.port, 8443);
  EXPECT_EQ(u.path, "/a/b");
  EXPECT_EQ(parse_url("http://[::1]:99/x").host, "::1");
  EXPECT_EQ(parse_url("http://[::1]/x").port, 80);
  EXPECT_EQ(parse_url("https://h:99999/").port, -1);
  EXPECT_THROW(parse_url("https://[::1/x"), Error);
  NoNetwork net;
  EXPECT_THROW(extract_any_image(Json{{"url", "https://[bad/a.png"}}, net.download()), Error);
  EXPECT_EQ(net.calls.load(), 0);
}

TEST(LooksLikeImageBytes, SignaturesOnly) {
  EXPECT_TRUE(looks_like_image_bytes(PNG));
  EXPECT_TRUE(looks_like_image_bytes(JPEG));
  EXPECT_TRUE(looks_like_image_bytes("GIF89a...."));
  EXPECT_TRUE(looks_like_image_bytes(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)));
  EXPECT_FALSE(looks_like_image_bytes(""));
  EXPECT_FALSE(looks_like_image_bytes("<html></html>"));
  EXPECT_FALSE(looks_like_image_bytes(R"({"error": 1})"));
  EXPECT_FALSE(looks_like_image_bytes("plain words"));
}

TEST(ExtractResultUrl, Shapes) {
  const std::pair<Json, std::string> cases[] = {
      {Json{{"result_url", "  https://cdn.example/r.png  "}}, "https://cdn.example/r.png"},
      {Json{{"url", "HTTPS://cdn.example/r.png"}}, ""},
      {Json{{"url", "https://b"}, {"output_url", "https://a"}}, "https://a"},
      {Json{{"images", Json::array({Json{{"url", "https://cdn.example/1.png"}},
                                    Json{{"url", "https://cdn.example/2.png"}}})}},
       "https://cdn.example/1.png"},
      {Json{{"result_urls", Json::array({"no", " https://cdn.example/x.png"})}},
       "https://cdn.example/x.png"},
      {Json{{"data", Json{{"task", Json{{"download_url", "http://h/p"}}}}}}, "http://h/p"},
      {Json::array({1, Json{{"image_url", "https://i"}}}), "https://i"},
      {Json{{"status", "completed"}, {"task_id", "t1"}}, ""},
      {Json("https://bare"), ""},
      {nullptr, ""},
      // A record's result lists are searched before its other members.
      {Json{{"a", Json{{"url", "https://cdn.example/a.png"}}},
            {"images", Json::array({Json{{"url", "https://cdn.example/b.png"}}})}},
       "https://cdn.example/b.png"},
  };
  for (const auto& [reply, expected] : cases)
    EXPECT_EQ(extract_result_url(reply), expected) << reply.dump();
}

/// `depth` levels of lists and records (alternately) around `inner`, built without copies.
Json nested(int depth, Json inner) {
  for (int i = 0; i < depth; ++i) {
    if (i % 2 == 0) {
      Json list = Json::array({1});
      list.push_back(std::move(inner));
      inner = std::move(list);
    } else {
      Json record = Json::object({{"n", nullptr}});
      record["v"] = std::move(inner);
      inner = std::move(record);
    }
  }
  return inner;
}

TEST(ReplyWalkers, FindWhatLiesAtTheDepthLimitAndNothingBelow) {
  NoNetwork no_network;
  const ResultDownload download = no_network.download();
  const struct Case {
    const char* name;
    /// The record that holds the result.
    Json holder;
    /// The deepest place of the holder at which it is still found.
    int deepest;
    std::function<bool(const Json&)> finds;
  } cases[] = {
      {"image", Json{{"b64_json", PNG_B64}}, REPLY_WALK_MAX_DEPTH,
       [&](const Json& reply) { return extract_any_image(reply, download) == PNG; }},
      {"result address", Json{{"result_url", "https://cdn.example/r.png"}}, REPLY_WALK_MAX_DEPTH,
       [](const Json& reply) { return extract_result_url(reply) == "https://cdn.example/r.png"; }},
      // The address sits two levels below the record that names the list.
      {"result address list", Json{{"images", Json::array({"https://cdn.example/l.png"})}},
       REPLY_WALK_MAX_DEPTH - 2,
       [](const Json& reply) { return extract_result_url(reply) == "https://cdn.example/l.png"; }},
      {"gemini image", Json{{"type", "image"}, {"data", PNG_B64}}, REPLY_WALK_MAX_DEPTH,
       [](const Json& reply) { return gemini_extract_image(reply) == PNG; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.finds(nested(0, c.holder)));
    EXPECT_TRUE(c.finds(nested(c.deepest, c.holder)));
    EXPECT_FALSE(c.finds(nested(c.deepest + 1, c.holder)));
    // As deep as a reply can be parsed: nothing is found and nothing overflows.
    EXPECT_FALSE(c.finds(parse_json(nested(JSON_MAX_DEPTH - 2, c.holder).dump())));
  }
  EXPECT_EQ(no_network.calls, 0);
}

TEST(ReplyWalkers, ResultListsInsideResultListsAreSearchedOnce) {
  // Each level's list is searched by its record and by the walk over the record's
  // members; searched twice per level, sixty levels would never end.
  Json reply = Json{{"status", "done"}};
  for (int i = 0; i < 30; ++i) reply = Json{{"images", Json::array({std::move(reply)})}};
  EXPECT_EQ(extract_result_url(reply), "");
}

TEST(ResultAddressForText, HostAndPathOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://cdn.example/r/a.png?sig=1&key=2#top", "cdn.example/r/a.png"},
      {"http://user:secret@127.0.0.1:8080/results/a.png", "127.0.0.1:8080/results/a.png"},
      {"https://CDN.example:443/a.png", "cdn.example/a.png"},
      {"http://[::1]:9000/a.png?x", "[::1]:9000/a.png"},
      {"https://cdn.example", "cdn.example"},
      {"https://[broken/a.png?q", "https://[broken/a.png"},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(result_address_for_text(url), expected) << url;
}

TEST(ResultDownloadFailure, ToldWhetherAnImageWasReached) {
  const auto cut_off = [](int status, std::string type, std::string body) {
    auto head = std::make_shared<HttpResponse>();
    head->status = status;
    head->headers = {{"Content-Type", std::move(type)}};
    head->body = std::move(body);
    return HttpTransportError(HttpFailure::connection_broken, "ChunkedEncodingError: cut", head);
  };
  const struct Case {
    const char* name;
    std::function<HttpResponse()> route;
    bool reached;
  } cases[] = {
      {"image bytes cut off",
       [&]() -> HttpResponse { throw cut_off(200, "image/png", PNG.substr(0, 5)); }, true},
      {"jpeg under another type",
       [&]() -> HttpResponse { throw cut_off(200, "application/octet-stream", JPEG); }, true},
      {"an image type before any byte",
       [&]() -> HttpResponse { throw cut_off(200, " Image/WEBP ", ""); }, true},
      {"a page cut off", [&]() -> HttpResponse { throw cut_off(200, "image/png", "<html>"); },
       false},
      {"an error page cut off", [&]() -> HttpResponse { throw cut_off(404, "image/png", PNG); },
       false},
      {"no head",
       []() -> HttpResponse {
         throw HttpTransportError(HttpFailure::connection_reset, "ConnectionResetError: reset");
       },
       false},
      {"a whole reply that is no image",
       []() { return HttpResponse{.status = 200, .body = "<html></html>"}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultDownload d;
    d.request_api_key = "sk-test";
    d.send_direct = [&](const HttpRequest&) { return c.route(); };
    d.send_system = [](const HttpRequest&) -> HttpResponse {
      throw HttpTransportError(HttpFailure::proxy, "ProxyError: none");
    };
    try {
      download_result_image("https://cdn.example/a.png?sig=1", d);
      FAIL() << "no failure";
    } catch (const ResultDownloadError& error) {
      EXPECT_EQ(error.reached_image(), c.reached);
      EXPECT_EQ(error.url(), "https://cdn.example/a.png?sig=1");
    }
  }
}

TEST(ExtractFirstUrl, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"图片地址：https://img.example/a.jpg，请使用", "https://img.example/a.jpg"},
      {"https://img.example/a.jpg\nnext line", "https://img.example/a.jpg"},
      {"see (http://x.example/a.png).", "http://x.example/a.png)."},
      {"two https://one.example and https://two.example", "https://one.example"},
      {"\"https://q.example/p\"", "https://q.example/p"},
      {"<https://a.example>", "https://a.example"},
      {"https://a.example。结束", "https://a.example"},
      {"https://a.example；b", "https://a.example"},
      {"no address here", ""},
      {"http:// nothing", ""},
      {"ftp://x.example", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(extract_first_url(text), expected) << text;
  EXPECT_EQ(extract_first_url(Json(nullptr)), "");
  EXPECT_EQ(extract_first_url(Json(0)), "");
  EXPECT_EQ(extract_first_url(Json::array({"https://l.example/a"})), "https://l.example/a");
}

}  // namespace
}  // namespace velmar
