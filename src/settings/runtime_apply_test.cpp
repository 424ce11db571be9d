/*
 * Runs the apply against a fixture of fakes and checks which values changed and which stayed. The
 * services live process-wide, so the fixture puts a known old set in place, and tests that apply
 * more than once put it back in between; the credential store, provider state and window belong to
 * the fixture. A fake installer fills the store and a lambda supplies the configuration, so a test
 * steers a run by changing the config or one target member. Failures are checked by step number
 * and by the values left behind.
 */
#include "settings/runtime_apply.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "records/builtin_services.h"
#include "runtime/credential_store.h"
#include "settings/test_support.h"

namespace velmar {
namespace {

// The texts are marked as old, so a kept value can be told from a replaced one; the relay fields
// repeat the edit URL and model, as the relay step would leave them.
BuiltinServices old_services() {
  BuiltinServices s;
  s.builtin_api_key = "old-image";
  s.keik_video_api_key = "old-keik";
  s.yman_video_api_key = "old-yman";
  s.builtin_chat_api_key = "old-chat";
  s.title_openai_api_key = "old-openai";
  s.title_volcengine_api_key = "old-volc";
  s.builtin_freeimage_api_key = "old-freeimage";
  s.builtin_edit_url = "https://old.test/v1/images/edits";
  s.builtin_generation_url = "https://old.test/v1/images/generations";
  s.runtime_image_models = Json{{"1K", "old-1k"}, {"2K", "old-2k"}};
  s.builtin_model = "old-1k";
  s.fallback_failure_threshold = 7;
  s.keik_video_url = "https://old-keik.test/v1/videos";
  s.relay_base_url = s.builtin_edit_url;
  s.relay_model = s.builtin_model;
  return s;
}

// The stray spaces tell the values the steps trim (both image URLs) from those they keep as stored
// (the model and the video URL). The threshold 12.9 exercises the cut to 12.
Json new_config(const Json& threshold = 12.9) {
  return Json{{"version", 9},
              {"image",
               {{"edit_url", "  https://new.test/v1/images/edits  "},
                {"generation_url", " https://new.test/v1/images/generations "},
                {"models", {{"1K", "new-1k "}, {"2K", "new-2k"}, {"4K", "new-4k"}}},
                {"failure_threshold", threshold}}},
              {"video", {{"default_url", " https://new-keik.test/v1/videos"}}}};
}

class RuntimeApply : public ::testing::Test {
 protected:
  // The target points into the fixture and its installer captures `this`, so it must not outlive
  // the test. The config is copied into the lambda; changing it after this call has no effect on
  // the target.
  RuntimeApplyTarget target(Json config) {
    RuntimeApplyTarget t;
    t.install_credentials = [this] {
      ++installs;
      for (const auto& [variable, value] : issued) credentials.set(variable, value);
    };
    t.credentials = &credentials;
    t.configuration = [config] { return config; };
    t.providers = &providers;
    t.window = &window;
    return t;
  }

  ScopedBuiltinServices scoped{old_services()};
  CredentialStore credentials;
  std::vector<std::pair<std::string, std::string>> issued = {
      {"VELM_IMAGE_API_KEY", "new-image"},         {"VELM_KEIK_VIDEO_API_KEY", "new-keik"},
      {"VELM_YMAN_VIDEO_API_KEY", "new-yman"},     {"VELM_CHAT_API_KEY", "new-chat"},
      {"VELM_TITLE_OPENAI_API_KEY", "new-openai"}, {"VELM_TITLE_VOLCENGINE_API_KEY", "new-volc"},
      {"VELM_FREEIMAGE_API_KEY", "new-freeimage"}};
  int installs = 0;
  ProviderState providers = [] {
    ProviderState p;
    p.base_urls_by_provider = Json{{"OpenAI", "https://openai.test"}, {"中转站", "old"}};
    return p;
  }();
  RecordingRuntimeApplyWindow window;
};

TEST_F(RuntimeApply, AllThirteenStepsReplaceTheServiceValuesAndTheWindowValues) {
  const RuntimeApplyReport report = _apply_runtime_configuration(target(new_config()));
  EXPECT_EQ(report.failed_step, 0) << report.error;
  EXPECT_EQ(installs, 1);
  const auto s = builtin_services();
  EXPECT_EQ(s->builtin_api_key, "new-image");
  EXPECT_EQ(s->keik_video_api_key, "new-keik");
  EXPECT_EQ(s->yman_video_api_key, "new-yman");
  EXPECT_EQ(s->builtin_chat_api_key, "new-chat");
  EXPECT_EQ(s->title_openai_api_key, "new-openai");
  EXPECT_EQ(s->title_volcengine_api_key, "new-volc");
  EXPECT_EQ(s->builtin_freeimage_api_key, "new-freeimage");
  EXPECT_EQ(window.title_openai_key, "new-openai");
  EXPECT_EQ(window.title_volcengine_key, "new-volc");
  // The sections are kept as received, spaces included; trimming applies only to the two URLs
  // taken out of them.
  EXPECT_EQ(s->image_cfg, new_config()["image"]);
  EXPECT_EQ(s->video_cfg, new_config()["video"]);
  EXPECT_EQ(s->builtin_edit_url, "https://new.test/v1/images/edits");
  EXPECT_EQ(s->builtin_generation_url, "https://new.test/v1/images/generations");
  EXPECT_EQ(s->runtime_image_models, new_config()["image"]["models"]);
  EXPECT_EQ(s->builtin_model, "new-1k ") << "the model is not trimmed";
  EXPECT_EQ(s->fallback_failure_threshold, 12) << "a fraction is cut";
  EXPECT_EQ(s->keik_video_url, " https://new-keik.test/v1/videos") << "not trimmed either";
  EXPECT_EQ(s->relay_base_url, "https://new.test/v1/images/edits");
  EXPECT_EQ(s->relay_model, "new-1k ");
  EXPECT_EQ(providers.base_urls_by_provider["中转站"], "https://new.test/v1/images/edits");
  EXPECT_EQ(providers.base_urls_by_provider["OpenAI"], "https://openai.test");
  EXPECT_EQ(window.base_url, "https://new.test/v1/images/edits");
  EXPECT_EQ(window.generation_mode, "实时生成");
  // The recording window starts with this text, so finding it means the apply wrote nothing.
  EXPECT_EQ(window.update_status, "小更新完成") << "success writes no status";
}

// A kept threshold (7 with step 0) and a failed step (7 with step 9) differ only in the second
// column. The text "12.5" fails although the number 12.9 is cut to 12.
TEST_F(RuntimeApply, FailureThresholdValues) {
  struct Case {
    const char* name;
    Json threshold;
    long long expected;
    int failed_step;
  };
  const Case cases[] = {
      {"0 keeps the old threshold", 0, 7, 0},
      {"an empty text keeps it", "", 7, 0},
      {"a whole-number text", " 15 ", 15, 0},
      {"a negative number keeps it", -3, 7, 0},
      {"a text that is no whole number fails step 9", "12.5", 7, 9},
  };
  for (const Case& c : cases) {
    // Needed for each row: a row that stores 15 would otherwise supply the old value of the next
    // one.
    replace_builtin_services(old_services());
    const RuntimeApplyReport report = _apply_runtime_configuration(target(new_config(c.threshold)));
    EXPECT_EQ(builtin_services()->fallback_failure_threshold, c.expected) << c.name;
    EXPECT_EQ(report.failed_step, c.failed_step) << c.name;
  }
}

TEST_F(RuntimeApply, ANonWholeThresholdStopsAtStepNineWithTheEarlierStepsKept) {
  // "abc" is a true value, so it gets past the check that keeps the old threshold and fails only
  // at the conversion to a number.
  const RuntimeApplyReport report = _apply_runtime_configuration(target(new_config("abc")));
  ASSERT_EQ(report.failed_step, 9);
  const auto s = builtin_services();
  // Steps 1 to 8 are in force.
  EXPECT_EQ(s->builtin_api_key, "new-image");
  EXPECT_EQ(window.title_openai_key, "new-openai");
  EXPECT_EQ(s->builtin_edit_url, "https://new.test/v1/images/edits");
  EXPECT_EQ(s->builtin_generation_url, "https://new.test/v1/images/generations");
  EXPECT_EQ(s->runtime_image_models["4K"], "new-4k");
  EXPECT_EQ(s->builtin_model, "new-1k ");
  // Steps 10 to 13 did not run.
  EXPECT_EQ(s->fallback_failure_threshold, 7);
  EXPECT_EQ(s->keik_video_url, "https://old-keik.test/v1/videos");
  EXPECT_EQ(s->relay_base_url, "https://old.test/v1/images/edits");
  EXPECT_EQ(s->relay_model, "old-1k");
  EXPECT_EQ(providers.base_urls_by_provider["中转站"], "old");
  EXPECT_EQ(window.base_url, "old-base-url");
  EXPECT_EQ(window.generation_mode, "半价省钱模式");
  EXPECT_EQ(window.update_status, "运行配置已下载，但应用失败：failure_threshold 不是整数：abc");
}

TEST_F(RuntimeApply, AFailedCredentialRequestChangesNothingAndShowsTheFirst120Characters) {
  RuntimeApplyTarget t = target(new_config());
  // 6 + 294 = 300 characters. The cut at 120 counts characters, not bytes, so the 6 Chinese ones
  // leave room for 114 of the x.
  const std::string long_error = "凭据请求失败" + std::string(294, 'x');
  t.install_credentials = [&] { throw Error(long_error); };
  const RuntimeApplyReport report = _apply_runtime_configuration(t);
  EXPECT_EQ(report.failed_step, 1);
  EXPECT_EQ(builtin_services()->builtin_api_key, "old-image");
  EXPECT_EQ(builtin_services()->builtin_edit_url, "https://old.test/v1/images/edits");
  EXPECT_EQ(window.title_openai_key, "old-openai");
  EXPECT_EQ(window.update_status,
            "运行配置已下载，但应用失败：凭据请求失败" + std::string(114, 'x'));
}

TEST_F(RuntimeApply, KeysWhoseVariableIsUnsetKeepTheirValue) {
  // The client service is disabled: nothing is installed; the store holds one key.
  credentials.set("VELM_IMAGE_API_KEY", "env-image");
  RuntimeApplyTarget t = target(new_config());
  // An empty lambda, not an empty member: an empty `std::function` would make step 1 call the real
  // installer.
  t.install_credentials = [] {};
  ASSERT_EQ(_apply_runtime_configuration(t).failed_step, 0);
  const auto s = builtin_services();
  EXPECT_EQ(s->builtin_api_key, "env-image");
  EXPECT_EQ(s->keik_video_api_key, "old-keik");
  EXPECT_EQ(s->title_openai_api_key, "old-openai");
  // The window gets the key from the services, so an unset variable hands it the old key, not an
  // empty one.
  EXPECT_EQ(window.title_openai_key, "old-openai");
  EXPECT_EQ(s->builtin_edit_url, "https://new.test/v1/images/edits") << "the configuration applies";
}

TEST_F(RuntimeApply, ModelMapRules) {
  Json config = new_config();
  // An empty map is false, so it counts as no map and the old one stays.
  config["image"]["models"] = Json::object();
  ASSERT_EQ(_apply_runtime_configuration(target(config)).failed_step, 0);
  EXPECT_EQ(builtin_services()->runtime_image_models, old_services().runtime_image_models);
  EXPECT_EQ(builtin_services()->builtin_model, "old-1k");

  replace_builtin_services(old_services());
  // A map without "1K" replaces the old map whole, yet the built-in model keeps "old-1k", which
  // the new map no longer lists.
  config["image"]["models"] = Json{{"2K", "only-2k"}};
  ASSERT_EQ(_apply_runtime_configuration(target(config)).failed_step, 0);
  EXPECT_EQ(builtin_services()->runtime_image_models, (Json{{"2K", "only-2k"}}));
  EXPECT_EQ(builtin_services()->builtin_model, "old-1k");

  replace_builtin_services(old_services());
  config["image"]["models"] = "not a map";
  EXPECT_EQ(_apply_runtime_configuration(target(config)).failed_step, 7);
}

TEST_F(RuntimeApply, SectionsThatAreNoRecordFailStepFourAfterTheKeys) {
  Json config = new_config();
  // The image section is valid and is read first, so this checks that a failure in the second
  // section holds back both.
  config["video"] = Json::array({"x"});
  const RuntimeApplyReport report = _apply_runtime_configuration(target(config));
  EXPECT_EQ(report.failed_step, 4);
  EXPECT_EQ(builtin_services()->builtin_api_key, "new-image");
  EXPECT_EQ(builtin_services()->image_cfg, Json::object()) << "step 4 is not half applied";
  EXPECT_EQ(builtin_services()->builtin_edit_url, "https://old.test/v1/images/edits");

  // An empty section gives an empty map.
  replace_builtin_services(old_services());
  // A null section passes as empty; with no "default_url" in it, step 10 leaves the old video URL.
  config["video"] = nullptr;
  ASSERT_EQ(_apply_runtime_configuration(target(config)).failed_step, 0);
  EXPECT_EQ(builtin_services()->video_cfg, Json::object());
  EXPECT_EQ(builtin_services()->keik_video_url, "https://old-keik.test/v1/videos");
}

TEST_F(RuntimeApply, KeysNeverReachTheStatusLine) {
  RuntimeApplyTarget t = target(new_config());
  // The return type has to be spelled out: a lambda that only throws would deduce void, which does
  // not convert to a function returning Json. The key in the message was installed in step 1, so
  // the scrubbing finds it in the store.
  t.configuration = []() -> Json { throw Error("配置读取失败，密钥 new-image 无效"); };
  const RuntimeApplyReport report = _apply_runtime_configuration(t);
  EXPECT_EQ(report.failed_step, 4);
  EXPECT_EQ(window.update_status.find("new-image"), std::string::npos) << window.update_status;
}

}  // namespace
}  // namespace velmar
