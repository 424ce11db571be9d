/*
 * Runs the relay model fetch against a fake relay, from the refusals made before any request to
 * the merged model list and the message box. The fixture points the window and the built-in
 * services at the same fake and uses the built-in key, so a test that changes neither passes the
 * key checks. Tests set the fake's replies first, then call fetch() for the raw result or
 * fetch_and_add() for the path through window, state and save callback. Many then read the fake's
 * request log to prove what was sent or withheld.
 */
#include "settings/relay_models.h"

#include <gtest/gtest.h>

#include "records/provider_tables.h"
#include "settings/test_support.h"
#include "testing/fake_relay_models.h"

namespace velmar {
namespace {

constexpr const char* KEY = "sk-relay-key";

class RelayModels : public ::testing::Test {
 protected:
  // The built-in services must be in place before a fetch, because fetch() dereferences
  // builtin_services(). Both of their addresses come from the running fake, which is why they are
  // filled in here.
  RelayModels() {
    BuiltinServices services;
    services.builtin_api_key = KEY;
    services.builtin_edit_url = relay.edit_url();
    services.relay_base_url = relay.edit_url();
    scoped = std::make_unique<ScopedBuiltinServices>(services);
    window.provider_value = "中转站";
    // The blanks around the address make the tests that keep it depend on trimming.
    window.base_url_value = " " + relay.edit_url() + " ";
    window.api_key_value = KEY;
    window.model_value = "gpt-image-2";
    // Both modes start at values other than the ones a successful fetch locks, so a test can tell
    // a change from no change.
    window.cost_mode_value = "省钱测试模式";
    window.generation_mode_value = "半价省钱模式";
  }

  // Skips the notice, the merge and the save, so that outcome, names and reason can be checked
  // directly.
  RelayModelList fetch(const RelayFetchOptions& options = {}) {
    return fetch_relay_model_list("中转站", window.base_url(), window.api_key(),
                                  *builtin_services(), options);
  }
  // Takes the whole path; `saves` counts the calls of the save callback.
  Notice fetch_and_add() {
    return fetch_relay_models("中转站", state, window, [this] { ++saves; });
  }

  // Declared before `scoped`, so the fake relay outlives the services that hold its address:
  // members are destroyed in reverse order.
  FakeRelayModels relay{"/relay"};
  std::unique_ptr<ScopedBuiltinServices> scoped;
  RecordingProviderWindow window;
  ProviderState state = provider_state_from_settings(Json::object());
  int saves = 0;
};

TEST_F(RelayModels, PreconditionsAreTestedInOrderAndSendNothing) {
  struct Case {
    const char* name;
    std::string provider, url, key;
    Notice expected;
  };
  // Each row breaks one condition and leaves the earlier ones met. The second row lacks both
  // endpoint and key, and the endpoint text must win, which fixes the order. "///" is not blank,
  // so it passes the endpoint check, but cutting its trailing slashes leaves an empty root.
  const Case cases[] = {
      {"another provider",
       "OpenAI",
       relay.edit_url(),
       KEY,
       {NoticeKind::information, "提示", "只有当前兼容接口支持一键读取模型。"}},
      {"empty endpoint and key",
       "中转站",
       " ",
       "",
       {NoticeKind::warning, "提示", "请先填写接口地址。"}},
      {"empty key",
       "中转站",
       relay.edit_url(),
       " ",
       {NoticeKind::warning, "提示", "请先填写接口 API Key。"}},
      {"empty root",
       "中转站",
       "///",
       KEY,
       {NoticeKind::warning, "提示", "无法识别接口根地址，请检查接口地址。"}},
  };
  for (const Case& c : cases) {
    window.provider_value = c.provider;
    window.base_url_value = c.url;
    window.api_key_value = c.key;
    const Notice notice = fetch_relay_models(c.provider, state, window, [this] { ++saves; });
    // The text is compared on its own first, so that a wrong message shows up as two strings.
    EXPECT_EQ(notice.text, c.expected.text) << c.name;
    EXPECT_EQ(notice, c.expected) << c.name;
  }
  EXPECT_TRUE(relay.list_requests().empty());
  EXPECT_EQ(saves, 0);
}

TEST_F(RelayModels, TheFirstReplyWithNamesEndsTheFetch) {
  relay.set_image_reply(FakeReply::text(FakeRelayModels::list_body({"model-a", "model-b"})));
  // This reply is ready but must stay unasked: "model-c" among the names would mean that the fetch
  // went on after a success.
  relay.set_all_reply(FakeReply::text(FakeRelayModels::list_body({"model-c"})));
  const RelayModelList list = fetch();
  EXPECT_EQ(list.outcome, RelayFetchOutcome::names_found);
  EXPECT_EQ(list.names, (std::vector<std::string>{"model-a", "model-b"}));
  EXPECT_EQ(relay.asked_types(), std::vector<std::string>{"image"});
  // Fatal on a mismatch, because the next line indexes the first request.
  ASSERT_EQ(relay.list_requests().size(), 1u);
  EXPECT_EQ(relay.list_requests()[0].header("Authorization"), std::string("Bearer ") + KEY);
  EXPECT_EQ(list.asked, std::vector<std::string>{relay.root() + "/v1/skills/models?type=image"});
}

TEST_F(RelayModels, AFailedFirstReplyIsForgottenWhenTheSecondGivesNames) {
  relay.set_image_reply(FakeReply::text("no such route", 404));
  relay.set_all_reply(FakeReply::json({{"data", {{{"model", "video-x"}}}}}));
  const Notice notice = fetch_and_add();
  // The count is 1 and the box is the success one: the 404 of the first request leaves no trace
  // once names are found.
  EXPECT_EQ(notice, (Notice{NoticeKind::information, "成功", "已读取 1 个模型，并加入模型列表。"}));
  EXPECT_EQ(relay.asked_types(), (std::vector<std::string>{"image", "image,video,audio"}));
}

TEST_F(RelayModels, TheReasonIsTheLastFailure) {
  struct Case {
    const char* name;
    FakeReply image, all;
    std::string reason_start;
  };
  const std::string long_body(500, 'e');
  // A later failure replaces an earlier one, but a valid reply without names does not clear it:
  // 404 then an empty list still reports the 404.
  const Case cases[] = {
      {"both fail: the second failure", FakeReply::text("gone", 404),
       FakeReply::text("服务器错误", 500), "HTTP 500: 服务器错误"},
      {"a failure then a reply without names: the failure", FakeReply::text("gone", 404),
       FakeReply::json({{"data", Json::array()}}), "HTTP 404: gone"},
      {"two replies without names", FakeReply::json({{"ok", true}}), FakeReply::json(Json::array()),
       ""},
      {"an error body is cut to 300 characters", FakeReply::json({}),
       FakeReply::text(long_body, 403), "HTTP 403: " + std::string(300, 'e')},
      {"a body that is no JSON", FakeReply::json({}),
       FakeReply::text("<html>bad gateway</html>", 200, "text/html"), "回复不是有效的 JSON："},
  };
  for (const Case& c : cases) {
    relay.set_image_reply(c.image);
    relay.set_all_reply(c.all);
    const RelayModelList list = fetch();
    EXPECT_EQ(list.outcome, RelayFetchOutcome::no_names) << c.name;
    // rfind at position 0 can match only at the start, so this is a prefix test. It leaves room
    // for the parser's own message after the JSON prefix.
    EXPECT_EQ(list.reason.rfind(c.reason_start, 0), 0u) << c.name << ": " << list.reason;
    // A prefix test would also accept all 500 characters of the body, so the cut at 300 needs full
    // equality.
    if (c.reason_start.rfind("HTTP 403", 0) == 0) {
      EXPECT_EQ(list.reason, c.reason_start) << "nothing after the cut";
    }
    // The box replaces an empty reason with a fixed text, so the line "原因：" is not left blank.
    const std::string expected_reason = list.reason.empty() ? "未知错误" : list.reason;
    EXPECT_EQ(relay_fetch_notice(list).text,
              "没有读取到模型列表。你仍然可以手动输入模型名。\n原因：" + expected_reason)
        << c.name;
  }
}

TEST_F(RelayModels, ASlowRelayTimesOut) {
  FakeReply slow = FakeReply::json({{"data", {{{"id", "late"}}}}});
  slow.delay = 1.0;
  relay.set_image_reply(slow);
  // Both replies are slow, since a prompt second one would supply names and hide the timeout. The
  // limit holds for each request, so the fetch waits it out twice.
  relay.set_all_reply(slow);
  RelayFetchOptions options;
  options.timeout = 0.2;
  const RelayModelList list = fetch(options);
  EXPECT_EQ(list.outcome, RelayFetchOutcome::no_names);
  EXPECT_NE(list.reason.find("ReadTimeout"), std::string::npos) << list.reason;
}

TEST_F(RelayModels, TheWalkFindsNamesAtAnyDepthInOrder) {
  // "top-name" comes first although it is written last, because a record's own names precede those
  // of its members. " by-id " is trimmed and then dropped as a duplicate, the numbers 12 and 7 are
  // no text, and the loose strings and the "object" value stand under no name key.
  relay.set_image_reply(FakeReply::text(R"({
      "data": [
        {"id": "by-id", "name": "by-name", "object": "model"},
        {"id": " by-id ", "model": 12},
        {"id": 7, "tags": ["loose", "strings"]},
        {"nested": {"deeper": [{"model": "deep-model"}]}}
      ],
      "name": "top-name"})"));
  const RelayModelList list = fetch();
  EXPECT_EQ(list.names, (std::vector<std::string>{"top-name", "by-id", "by-name", "deep-model"}));

  // Forty levels stay within the depth limit of 64, so the name survives parsing.
  relay.set_image_reply(FakeReply::text(FakeRelayModels::nested_body("depth-40", 40)));
  EXPECT_EQ(fetch().names, std::vector<std::string>{"depth-40"});
}

TEST_F(RelayModels, AVeryDeepReplyGivesNoCrash) {
  // Both names lie far below level 64 and are lost in parsing. The first reply thus yields
  // nothing, and the second, ten times deeper, is asked for as well.
  relay.set_image_reply(FakeReply::text(FakeRelayModels::nested_body("too-deep", 10'000)));
  relay.set_all_reply(FakeReply::text(FakeRelayModels::nested_body("too-deep", 100'000)));
  const RelayModelList list = fetch();
  EXPECT_EQ(list.outcome, RelayFetchOutcome::no_names);
  EXPECT_EQ(relay.asked_types().size(), 2u);
}

TEST_F(RelayModels, BodyAndNameCountAreCapped) {
  std::vector<std::string> many;
  for (int i = 0; i < 50; ++i) many.push_back("m" + std::to_string(i));
  relay.set_image_reply(FakeReply::text(FakeRelayModels::list_body(many)));
  relay.set_all_reply(FakeReply::text(FakeRelayModels::list_body(many)));
  RelayFetchOptions options;
  // The cap keeps the first names in found order: 3 of the 50.
  options.name_limit = 3;
  EXPECT_EQ(fetch(options).names, (std::vector<std::string>{"m0", "m1", "m2"}));

  options = RelayFetchOptions{};
  // The 50 names with their quotes alone take 240 bytes, so both replies pass the cap. An overlong
  // body counts as a failed request and gives no partial names.
  options.body_limit = 200;
  const RelayModelList capped = fetch(options);
  EXPECT_EQ(capped.outcome, RelayFetchOutcome::no_names);
  EXPECT_NE(capped.reason.find("超过 200 字节"), std::string::npos) << capped.reason;
}

TEST_F(RelayModels, NamesAreMergedAndCounted) {
  state.custom_model_options["中转站"] = Json::array({"mine"});
  relay.set_image_reply(
      FakeReply::text(FakeRelayModels::list_body({"gpt-image-2", "mine", "new-1", "new-2"})));
  // The box counts the distinct names found, not those added: 4 are found, but "gpt-image-2" is
  // built in and "mine" is already personal, so 2 are appended.
  EXPECT_EQ(fetch_and_add().text, "已读取 4 个模型，并加入模型列表。");
  EXPECT_EQ(state.custom_model_options["中转站"], Json::array({"mine", "new-1", "new-2"}));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(window.model_value, "gpt-image-2") << "the current model is kept";
  EXPECT_EQ(window.cost_mode_value, "标准批量模式");
  EXPECT_EQ(window.generation_mode_value, "实时生成");

  // A second fetch finding only known names appends nothing, still saves and counts all.
  EXPECT_EQ(fetch_and_add().text, "已读取 4 个模型，并加入模型列表。");
  EXPECT_EQ(state.custom_model_options["中转站"], Json::array({"mine", "new-1", "new-2"}));
  EXPECT_EQ(saves, 2);
}

TEST_F(RelayModels, NothingIsChangedOrSavedWithoutNames) {
  relay.set_image_reply(FakeReply::json(Json::object()));
  relay.set_all_reply(FakeReply::json(Json::object()));
  // A copy taken before the fetch, to compare the whole personal list afterwards.
  const Json before = state.custom_model_options;
  EXPECT_EQ(fetch_and_add().kind, NoticeKind::warning);
  EXPECT_EQ(state.custom_model_options, before);
  EXPECT_EQ(saves, 0);
  // Locking the modes belongs to the success path, so the starting value must still be there.
  EXPECT_EQ(window.cost_mode_value, "省钱测试模式");
}

TEST_F(RelayModels, TheBuiltInKeyNeverGoesToAForeignHost) {
  FakeRelayModels foreign;
  // The foreign fake would answer with a name, so a request that got through would show in the
  // result as well as in its log.
  foreign.set_image_reply(FakeReply::text(FakeRelayModels::list_body({"stolen"})));
  window.base_url_value = foreign.edit_url();
  EXPECT_EQ(fetch().outcome, RelayFetchOutcome::foreign_host);
  EXPECT_EQ(fetch_and_add().text, std::string(RELAY_FOREIGN_HOST_TEXT));
  EXPECT_TRUE(foreign.list_requests().empty());

  // Another key goes nowhere without https off loopback.
  window.base_url_value = "http://relay.example/v1/images/edits";
  // A key other than the built-in one passes the foreign-host check, so the https rule is what
  // refuses here.
  window.api_key_value = "sk-typed";
  EXPECT_EQ(fetch().outcome, RelayFetchOutcome::insecure_host);

  // A redirect from the relay to another host does not carry the key.
  window.base_url_value = relay.edit_url();
  window.api_key_value = KEY;
  relay.set_image_reply(FakeReply::redirect(foreign.root() + "/v1/skills/models?type=image"));
  const RelayModelList list = fetch();
  // Exactly one request: the two refused fetches above sent none, and the redirect is followed
  // once.
  ASSERT_EQ(foreign.list_requests().size(), 1u);
  EXPECT_FALSE(foreign.list_requests()[0].has_header("Authorization"));
  // The redirect target's names are still accepted; what must stay behind is the key.
  EXPECT_EQ(list.names, std::vector<std::string>{"stolen"});
}

TEST_F(RelayModels, TheBuiltInKeyGoesOnlyToTheSameSchemeHostAndPort) {
  const std::string port = std::to_string(relay.service().port());
  const std::string other_port = std::to_string(relay.service().port() + 1);
  // The window still holds the built-in key, and each address departs from the relay's in some
  // part. "localhost" and "[::1]" are refused although they also mean loopback, user info before
  // the right host is refused too, and the last entry has no scheme or host at all.
  const std::string cases[] = {
      "http://127.0.0.1:" + other_port + "/relay/v1/images/edits",
      "http://localhost:" + port + "/relay/v1/images/edits",
      "https://127.0.0.1:" + port + "/relay/v1/images/edits",
      "http://user@127.0.0.1:" + port + "/relay/v1/images/edits",
      "http://[::1]:" + port + "/relay/v1/images/edits",
      "relay/v1/images/edits",
  };
  for (const std::string& url : cases) {
    window.base_url_value = url;
    EXPECT_EQ(fetch().outcome, RelayFetchOutcome::foreign_host) << url;
  }
  EXPECT_TRUE(relay.list_requests().empty());
}

TEST_F(RelayModels, AnEchoedKeyIsScrubbedFromTheReason) {
  // Both replies echo the key, so whichever failure supplies the reason has to be scrubbed.
  relay.set_image_reply(FakeReply::text(std::string("invalid key ") + KEY, 401));
  relay.set_all_reply(FakeReply::text(std::string("invalid key ") + KEY, 401));
  const RelayModelList list = fetch();
  EXPECT_EQ(list.reason.find(KEY), std::string::npos) << list.reason;
  EXPECT_EQ(list.reason, "HTTP 401: invalid key ***");
}

}  // namespace
}  // namespace velmar
