/*
 * Checks the runtime configuration from its parts up to the whole: default values, version
 * conversion, merging, the layers on disk and the validation rules. The layer tests write a local
 * file, a protected cache or both, then compare what bundled_runtime_config or
 * active_runtime_config makes of them with the compiled-in defaults. The validation tests need no
 * files and vary one valid record. Reported endpoints are remembered for the life of the process,
 * so a test that counts reports depends on an address not reported before.
 */
#include "runtime/runtime_config.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/text.h"
#include "records/builtin_services.h"
#include "records/video_models.h"
#include "runtime/protected_storage.h"
#include "runtime/test_support.h"

namespace velmar {
namespace {

TEST(DefaultRuntimeConfig, HoldsTheBuiltInServices) {
  const Json& config = default_runtime_config();
  EXPECT_EQ(config["version"], 1);
  EXPECT_EQ(config["image"]["protocol"], "openai_async");
  EXPECT_EQ(config["image"]["models"],
            (Json{{"1K", "gpt-image-2"}, {"2K", "gpt-image-2-2k"}, {"4K", "gpt-image-2-4k"}}));
  EXPECT_EQ(config["image"]["failure_threshold"], 10);
  // Only the path is compared here; the next test pins the full addresses.
  EXPECT_TRUE(config["image"]["edit_url"].get<std::string>().ends_with("/v1/images/edits"));
  EXPECT_TRUE(
      config["image"]["generation_url"].get<std::string>().ends_with("/v1/images/generations"));
  EXPECT_TRUE(config["video"]["default_url"].get<std::string>().ends_with("/v1/videos"));
  EXPECT_EQ(config["video"]["default_model"], "seedance-2.0-fast");
  EXPECT_EQ(config["video"]["protocol"], "existing_video_adapters");
  // The defaults have to pass the same rules as a published configuration.
  EXPECT_NO_THROW(validate_runtime_config(config));
}

TEST(DefaultRuntimeConfig, SetUpFromItGivesEveryBuiltInEndpointAndModel) {
  // No variable is ever found, so the set-up result cannot depend on the environment of the
  // machine running the test.
  const EnvLookup no_keys = [](const std::string&) { return std::optional<std::string>(); };
  const ModuleSetup setup = set_up_module(default_runtime_config(), no_keys, "/p");
  const BuiltinServices& got = setup.services;
  const BuiltinServices builtin;  // the values that hold before any set-up
  // Each literal pins the address itself, and the comparison with `builtin` shows that setting up
  // from the defaults changes nothing.
  EXPECT_EQ(got.builtin_edit_url, "https://api.velmarai-relay.com/v1/images/edits");
  EXPECT_EQ(got.builtin_edit_url, builtin.builtin_edit_url);
  EXPECT_EQ(got.builtin_generation_url, "https://api.velmarai-relay.com/v1/images/generations");
  EXPECT_EQ(got.builtin_generation_url, builtin.builtin_generation_url);
  EXPECT_EQ(got.runtime_image_models, builtin.runtime_image_models);
  EXPECT_EQ(got.builtin_model, "gpt-image-2");
  EXPECT_EQ(got.builtin_model, builtin.builtin_model);
  EXPECT_EQ(got.fallback_failure_threshold, builtin.fallback_failure_threshold);
  EXPECT_EQ(got.keik_video_url, "https://api.keik-video-relay.com/v1/videos");
  EXPECT_EQ(got.keik_video_url, builtin.keik_video_url);
  EXPECT_EQ(got.relay_base_url, builtin.relay_base_url);
  EXPECT_EQ(got.relay_model, builtin.relay_model);
  EXPECT_EQ(setup.admin_video_model, "seedance-2.0-fast");
  EXPECT_EQ(setup.video_models, build_video_models(""))
      << "the default video model is one of the offered ones";
}

TEST(RuntimeVersionNumber, ReadsWholeNumbersAndRejectsTheRest) {
  struct Case {
    Json value;
    std::int64_t expected;
  };
  // The fallback 7 is not the expected conversion of any other value, so a 7 can only mean that
  // the fallback was used. 5.9 and -2.5 show cutting toward zero: rounding down would give -3 for
  // the second.
  const Case cases[] = {
      {nullptr, 7},       {false, 7},          {0, 7},    {0.0, 7},   {"", 7},
      {Json::array(), 7}, {Json::object(), 7}, {5, 5},    {5.9, 5},   {-2.5, -2},
      {true, 1},          {" 12 ", 12},        {"+3", 3}, {"-4", -4},
  };
  for (const Case& c : cases) EXPECT_EQ(runtime_version_number(c.value, 7), c.expected) << c.value;
  // A fraction is cut only when it is a number; the text "1.5" is refused. The list and the record
  // are not empty, since empty ones would give the fallback.
  for (const Json& bad : {Json("abc"), Json("1.5"), Json::array({1}), Json{{"a", 1}}}) {
    EXPECT_THROW(runtime_version_number(bad, 0), VersionConversionError) << bad;
  }
}

TEST(Merge, RecordsMeetRecursivelyOtherValuesReplace) {
  const Json base = {{"a", 1},
                     {"image", {{"models", {{"1K", "m1"}, {"2K", "m2"}}}, {"url", "u"}}},
                     {"video", {{"x", 1}}},
                     {"list", {1, 2}}};
  // Covers each way two values can meet: "models" merges two levels down, null and a text replace
  // what was there, a list replaces the whole list instead of extending it, and "new" has no
  // counterpart.
  const Json override = {{"image", {{"models", {{"4K", "m4"}}}, {"url", nullptr}}},
                         {"video", "text"},
                         {"list", {3}},
                         {"new", {{"k", true}}}};
  // Kept to show at the end that merging left both arguments as they were.
  const Json base_copy = base;
  const Json override_copy = override;

  Json merged = _merge(base, override);

  const Json expected = {
      {"a", 1},
      {"image", {{"models", {{"1K", "m1"}, {"2K", "m2"}, {"4K", "m4"}}}, {"url", nullptr}}},
      {"video", "text"},
      {"list", {3}},
      {"new", {{"k", true}}}};
  EXPECT_EQ(merged, expected);
  // The text form pins the order of the keys: "4K" follows the base's "1K" and "2K", and "new"
  // comes last.
  EXPECT_EQ(merged.dump(), expected.dump()) << "key order";
  EXPECT_EQ(base, base_copy);
  EXPECT_EQ(override, override_copy);
  EXPECT_EQ(_merge(base, nullptr), base);
  EXPECT_EQ(_merge(base, Json::object()), base);
}

// Adds the cache layer to the fixture. Caches are written with write_protected_json, the
// counterpart of the reader under test, so they are accepted unless a test spoils them on purpose.
class RuntimeConfigLayers : public RuntimeFixture {
 protected:
  void write_cache(const Json& config) { write_protected_json(config_cache_path(), config); }
  std::filesystem::path config_cache_path() {
    // Creates the folder on the way, so a test can write to the returned path at once.
    std::filesystem::create_directories(config_cache().parent_path());
    return config_cache();
  }
};

TEST_F(RuntimeConfigLayers, WithoutFileOrCacheTheDefaultApplies) {
  // The absent cache reads as an empty record with version 0, which is below the default's 1, so
  // it is not merged.
  EXPECT_EQ(active_runtime_config(), default_runtime_config());
  EXPECT_EQ(default_runtime_config(), make_default_runtime_config());
}

TEST_F(RuntimeConfigLayers, LocalFileOverridesTheDefault) {
  // One nested value, one section replaced by a text and one section unknown to the defaults: the
  // first must leave its neighbours alone, the last must be kept.
  write_local_file({{"image", {{"models", {{"4K", "custom-4k"}}}}},
                    {"video", "replaced"},
                    {"server", {{"enabled", false}}}});
  Json config = bundled_runtime_config();
  EXPECT_EQ(config["image"]["models"]["4K"], "custom-4k");
  EXPECT_EQ(config["image"]["models"]["1K"], "gpt-image-2");
  EXPECT_EQ(config["image"]["models"]["2K"], "gpt-image-2-2k");
  EXPECT_EQ(config["image"]["protocol"], "openai_async");
  EXPECT_EQ(config["image"]["edit_url"], default_runtime_config()["image"]["edit_url"]);
  EXPECT_EQ(config["video"], "replaced");
  EXPECT_EQ(config["server"], (Json{{"enabled", false}}));

  // Null in the file is an override, not a gap, so the default models do not show through.
  write_local_file({{"image", {{"models", nullptr}}}});
  EXPECT_TRUE(bundled_runtime_config()["image"]["models"].is_null());
}

TEST_F(RuntimeConfigLayers, LocalFileWithByteOrderMarkReadsTheSame) {
  // Written as raw bytes to put the mark EF BB BF in front. Version 4 differs from the default 1,
  // so the check fails if the file is ignored.
  write_file_bytes(program_dir() / "runtime_api_config.json", "\xEF\xBB\xBF{\"version\": 4}");
  EXPECT_EQ(bundled_runtime_config()["version"], 4);
}

TEST_F(RuntimeConfigLayers, CacheOfHigherOrEqualVersionWins) {
  // Version 3 beats the static 1. The cache names only some members, and the models it leaves out
  // still come from the defaults.
  write_cache({{"version", 3}, {"image", {{"failure_threshold", 4}}}, {"extra", "x"}});
  Json config = active_runtime_config();
  EXPECT_EQ(config["version"], 3);
  EXPECT_EQ(config["image"]["failure_threshold"], 4);
  EXPECT_EQ(config["image"]["models"], default_runtime_config()["image"]["models"]);
  EXPECT_EQ(config["extra"], "x");

  // Replaces the whole cache file, so nothing of version 3 remains; 1 against 1 is the equal case.
  write_cache({{"version", 1}, {"video", {{"default_model", "same-version"}}}});
  EXPECT_EQ(active_runtime_config()["video"]["default_model"], "same-version");

  // Now static 2 stands against cache 1, and the cache drops out as a whole: its default_model
  // gives way to the compiled-in one.
  write_local_file({{"version", 2}});
  Json hidden = active_runtime_config();
  EXPECT_EQ(hidden["version"], 2);
  EXPECT_EQ(hidden["video"]["default_model"], "seedance-2.0-fast");
}

TEST_F(RuntimeConfigLayers, UnusableCachesAreIgnored) {
  // Properly protected but a list, so the reader returns the empty record.
  write_cache(Json::array({1, 2}));
  EXPECT_EQ(active_runtime_config(), default_runtime_config());

  // A plain JSON file in place of the protected cache is not trusted.
  write_file_bytes(config_cache_path(), R"({"version":9,"image":{"failure_threshold":1}})");
  EXPECT_EQ(active_runtime_config(), default_runtime_config());

  // A protected cache with one byte changed is not trusted either.
  write_cache({{"version", 9}, {"image", {{"failure_threshold", 1}}}});
  // Shows first that the intact cache takes effect; without this, the defaults seen after the
  // change would prove nothing about the changed byte.
  ASSERT_EQ(active_runtime_config()["version"], 9);
  std::string bytes = read_file_bytes(config_cache());
  bytes[bytes.size() / 2] ^= 0x01;
  write_file_bytes(config_cache(), bytes);
  EXPECT_EQ(active_runtime_config(), default_runtime_config());
}

TEST_F(RuntimeConfigLayers, EndpointsThatWouldCarryKeysInTheClearAreBlanked) {
  write_local_file({{"image",
                     {{"edit_url", "http://relay.example.com/v1/images/edits"},
                      {"generation_url", "http://127.0.0.1:9000/v1/images/generations"},
                      {"base_url", "ftp://relay.example.com"}}},
                    {"video",
                     {{"default_url", "http://video.example.com/v1/videos"},
                      {"base_url", "https://video.example.com"}}}});
  Json config = active_runtime_config();
  EXPECT_EQ(config["image"]["edit_url"], "");
  EXPECT_EQ(config["image"]["generation_url"], "http://127.0.0.1:9000/v1/images/generations");
  EXPECT_EQ(config["image"]["base_url"], "");
  EXPECT_EQ(config["video"]["default_url"], "");
  EXPECT_EQ(config["video"]["base_url"], "https://video.example.com");
}

TEST_F(RuntimeConfigLayers, AnIgnoredEndpointIsToldOnceOnTheErrorStreamAndInTheStartupLog) {
  // This host appears in no other test here: had the same line been reported earlier in the
  // process, nothing would be written now. The query is there to show that it is left out of the
  // message.
  write_local_file(
      {{"image", {{"edit_url", "http://blanked-once.example.com/v1/images/edits?token=t0"}}}});
  const std::string line =
      "运行配置中的 image.edit_url 不是安全的HTTPS地址，已忽略并改用内置地址："
      "http://blanked-once.example.com/v1/images/edits";
  ::testing::internal::CaptureStderr();
  active_runtime_config();
  active_runtime_config();  // read again at a refresh: not told again
  // Compares the whole stream, so a second report from the second call would fail the test.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line + "\n");
  const std::vector<std::string> lines = splitlines(startup_log_text());
  // One line marks the start of the run and one carries the report. It has to stop the test on
  // failure, because both lines are indexed next.
  ASSERT_EQ(lines.size(), 2u) << startup_log_text();
  // Each log line starts with a bracketed part that the test does not fix, so only the text after
  // it is compared.
  EXPECT_TRUE(lines[0].ends_with("] 开始运行，模式：启动")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("] " + line)) << lines[1];
}

// The smallest record used here that passes each rule; "video" is left out because it is optional.
// Failing cases start from it so that, as a rule, a single change explains the message.
Json valid_config() {
  return {{"version", 2},
          {"image",
           {{"protocol", "openai_async"},
            {"edit_url", "https://relay.example.com/v1/images/edits"},
            {"generation_url", "https://relay.example.com/v1/images/generations"},
            {"models", {{"1K", "a"}, {"2K", "b"}, {"4K", "c"}}}}}};
}

// `valid_config()` with `member` of "image" replaced (or removed when `value` is absent).
Json with_image(const char* member, std::optional<Json> value) {
  Json config = valid_config();
  // An absent `value` removes the member, whereas Json(nullptr) stores a null; the cases below use
  // both.
  if (value) {
    config["image"][member] = *value;
  } else {
    config["image"].erase(member);
  }
  return config;
}

TEST(ValidateRuntimeConfig, MessagesInRuleOrder) {
  const std::string protocol_message = "当前客户端只允许发布已内置的OpenAI兼容异步图片协议。";
  const std::string models_message = "图片1K/2K/4K模型映射必须完整。";
  Json no_version = valid_config();
  no_version.erase("version");
  Json no_image = valid_config();
  no_image.erase("image");
  // Breaks two endpoint rules at once: the message must name edit_url, which is checked before
  // generation_url.
  Json both_bad = with_image("edit_url", "http://relay.example.com");
  both_bad["image"]["generation_url"] = "ftp://x";
  Json only_two_models = with_image("models", Json{{"1K", "a"}, {"2K", "b"}});
  Json bad_video = valid_config();
  bad_video["video"] = {{"default_url", "http://video.example.com/v1/videos"}};

  struct Case {
    Json value;
    std::string message;
  };
  // The order of the rules shows where a record breaks several: version -1 with a text as "image"
  // gives the version message, and a missing "image" gives the protocol message because it reads
  // as an empty section.
  const Case failing[] = {
      {Json::array(), "运行配置必须是JSON对象。"},
      {"text", "运行配置必须是JSON对象。"},
      {Json{{"version", 0}}, "运行配置版本必须大于0。"},
      {Json{{"version", -1}, {"image", "x"}}, "运行配置版本必须大于0。"},
      {no_version, "运行配置版本必须大于0。"},
      {no_image, protocol_message},
      {with_image("protocol", "OpenAI_Async"), protocol_message},
      {with_image("protocol", 1), protocol_message},
      {with_image("edit_url", " https://relay.example.com"), "edit_url必须使用HTTPS。"},
      {with_image("edit_url", std::nullopt), "edit_url必须使用HTTPS。"},
      {with_image("edit_url", 5), "edit_url必须使用HTTPS。"},
      {both_bad, "edit_url必须使用HTTPS。"},
      {with_image("generation_url", "http://relay.example.com/gen"),
       "generation_url必须使用HTTPS。"},
      {only_two_models, models_message},
      {with_image("models", Json{{"1K", "a"}, {"2K", "  "}, {"4K", "c"}}), models_message},
      {with_image("models", nullptr), models_message},
      {bad_video, "default_url必须使用HTTPS。"},
  };
  // Catches InvalidRuntimeConfig alone, so an exception of another type fails the test, as does a
  // record that is accepted.
  for (const Case& c : failing) {
    try {
      validate_runtime_config(c.value);
      ADD_FAILURE() << "accepted " << c.value;
    } catch (const InvalidRuntimeConfig& error) {
      EXPECT_EQ(error.what(), c.message) << c.value;
    }
  }

  // Near misses that must pass: a version given as text with spaces reads as 3, the scheme may be
  // in capitals, a model may be a number, and plain http is accepted on the loopback address.
  Json text_version = valid_config();
  text_version["version"] = " 3 ";
  Json compatible = with_image("protocol", "openai_compatible_async");
  Json capital_scheme = with_image("edit_url", "HTTPS://relay.example.com/v1/images/edits");
  Json numeric_model = with_image("models", Json{{"1K", "a"}, {"2K", "b"}, {"4K", 4}});
  Json loopback = with_image("edit_url", "http://127.0.0.1:8000/v1/images/edits");
  for (const Json& good :
       {valid_config(), text_version, compatible, capital_scheme, numeric_model, loopback}) {
    EXPECT_NO_THROW(validate_runtime_config(good)) << good;
  }
  // The version is converted before it is compared with 1, so the conversion error comes out
  // unchanged and not as InvalidRuntimeConfig.
  EXPECT_THROW(validate_runtime_config(Json{{"version", "abc"}}), VersionConversionError);
  // A list that is not empty cannot stand for a missing section, so it is refused for its type
  // before any level is looked up.
  EXPECT_THROW(validate_runtime_config(with_image("models", Json::array({1}))), Error);
  Json image_list = valid_config();
  image_list["image"] = Json::array({1});
  EXPECT_THROW(validate_runtime_config(image_list), Error);
}

}  // namespace
}  // namespace velmar
