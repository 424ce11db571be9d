/*
 * Checks how a runtime configuration and an environment lookup turn into service values, and that
 * installed values are replaced as a whole. The set-up tests pass a Json configuration and a
 * map-backed lookup to `set_up_module` and inspect the returned value, so they depend on neither
 * the real environment nor the installed state. The overlay runs in steps, and several cases pin
 * which values survive when a step throws. The snapshot test alone changes process-wide state, and
 * it puts default values back at its end.
 */
#include "records/builtin_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "records/video_models.h"

namespace velmar {
namespace {

// The lambda holds its own copy of the map, so the lookup stays valid after this call returns. A
// name not in the map gives nullopt, which means unset rather than set to an empty text.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}
// Passed explicitly because the default argument would read the real environment, and keys set on
// the machine could then change the results.
const EnvLookup no_env = env_of({});

Json compiled_in_config() {
  return Json{{"version", 1},
              {"image",
               {{"protocol", "openai_async"},
                {"edit_url", std::string(DEFAULT_BUILTIN_EDIT_URL)},
                {"generation_url", std::string(DEFAULT_BUILTIN_GENERATION_URL)},
                {"models", default_runtime_image_models()},
                {"failure_threshold", 10}}},
              {"video",
               {{"default_url", std::string(DEFAULT_KEIK_VIDEO_URL)},
                {"default_model", "seedance-2.0-fast"}}}};
}

// Both sections are present as records unless a case passes something else, so an omitted video
// section is simply empty and does not stop the overlay.
Json with_image(Json image, Json video = Json::object()) {
  return Json{{"image", std::move(image)}, {"video", std::move(video)}};
}

TEST(ModuleSetUp, CompiledInConfigurationGivesTheBuiltInValues) {
  const ModuleSetup setup = set_up_module(compiled_in_config(), no_env);
  const BuiltinServices& s = setup.services;
  EXPECT_EQ(s.builtin_edit_url, DEFAULT_BUILTIN_EDIT_URL);
  EXPECT_EQ(s.builtin_generation_url, DEFAULT_BUILTIN_GENERATION_URL);
  EXPECT_EQ(s.runtime_image_models, default_runtime_image_models());
  EXPECT_EQ(s.builtin_model, "gpt-image-2");
  EXPECT_EQ(s.keik_video_url, DEFAULT_KEIK_VIDEO_URL);
  EXPECT_EQ(s.fallback_failure_threshold, 10);
  EXPECT_EQ(setup.admin_video_model, "seedance-2.0-fast");
  // The configured model adds no entry: the count is the same 24 as without an administrator's
  // model, and the name stays at index 2 instead of moving to the front.
  EXPECT_EQ(setup.video_models.size(), 24u);
  EXPECT_EQ(setup.video_models[2], "seedance-2.0-fast");
  EXPECT_EQ(s.relay_base_url, DEFAULT_BUILTIN_EDIT_URL);
  for (const std::string* key :
       {&s.builtin_api_key, &s.builtin_freeimage_api_key, &s.keik_video_api_key,
        &s.yman_video_api_key, &s.builtin_chat_api_key, &s.title_openai_api_key,
        &s.title_volcengine_api_key}) {
    EXPECT_EQ(*key, "");
  }
}

TEST(ModuleSetUp, EndpointOverlayTable) {
  struct Case {
    Json image;
    std::string edit;
    std::string generation;
  };
  const std::vector<Case> cases = {
      {Json{{"edit_url", ""},
            {"base_url", " https://relay.test/v1/images/edits "},
            {"generation_url", ""}},
       "https://relay.test/v1/images/edits", "https://relay.test/v1/images/generations"},
      {Json{{"edit_url", "https://h.test/api"}}, "https://h.test/api",
       "https://h.test/api/images/generations"},
      {Json{{"edit_url", "\thttps://a.test/x/images/y/images/edits\n"},
            {"generation_url", "  https://g.test/gen "}},
       "https://a.test/x/images/y/images/edits", "https://g.test/gen"},
      {Json{{"edit_url", "https://a.test/x/images/y/images/edits"}},
       "https://a.test/x/images/y/images/edits", "https://a.test/x/images/y/images/generations"},
      {Json::object(), std::string(DEFAULT_BUILTIN_EDIT_URL),
       std::string(DEFAULT_BUILTIN_GENERATION_URL)},
  };
  for (const auto& c : cases) {
    const ModuleSetup setup = set_up_module(with_image(c.image), no_env);
    EXPECT_EQ(setup.services.builtin_edit_url, c.edit) << c.image.dump();
    EXPECT_EQ(setup.services.builtin_generation_url, c.generation) << c.image.dump();
    EXPECT_EQ(setup.services.relay_base_url, c.edit) << "the relay row copies the edit endpoint";
  }
}

TEST(ModuleSetUp, FailureThresholdConversions) {
  // Empty values take the default of 10 at once; others are converted first and then need to be at
  // least 1. So 7.9 is cut to 7 and true counts as 1, while 0.5 is cut to 0 and falls back to 10.
  // "7.5" is no whole-number text, and 1e30 and the 23-digit text do not fit in 64 bits.
  const std::vector<std::pair<Json, long long>> cases = {
      {0, 10},
      {nullptr, 10},
      {"", 10},
      {"7", 7},
      {7.9, 7},
      {" 12 ", 12},
      {true, 1},
      {false, 10},
      {-3, 10},
      {"-2", 10},
      {0.5, 10},
      {"abc", 10},
      {"7.5", 10},
      {Json::array({1}), 10},
      {Json{{"a", 1}}, 10},
      {1e30, 10},
      {"99999999999999999999999", 10},
      {3, 3},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(set_up_module(with_image(Json{{"failure_threshold", value}}), no_env)
                  .services.fallback_failure_threshold,
              expected)
        << value.dump();
  }
  // A missing key must behave like an empty value.
  EXPECT_EQ(set_up_module(with_image(Json::object()), no_env).services.fallback_failure_threshold,
            10);
}

TEST(ModuleSetUp, ModelsAndVideoOverlay) {
  {
    // A given table replaces the built-in one whole, so no "4K" entry is filled in. Its empty "1K"
    // entry is passed over for the model, and " m-x " is used after trimming.
    const auto s = set_up_module(
        with_image(Json{{"models", {{"1K", ""}, {"2K", "b"}}}, {"model", " m-x "}}), no_env);
    EXPECT_EQ(s.services.runtime_image_models, (Json{{"1K", ""}, {"2K", "b"}}));
    EXPECT_EQ(s.services.builtin_model, "m-x");
    EXPECT_EQ(s.services.relay_model, "gpt-image-2")
        << "the relay row keeps its fixed model at set-up";
  }
  EXPECT_EQ(
      set_up_module(with_image(Json{{"models", {{"1K", ""}}}}), no_env).services.builtin_model,
      "gpt-image-2");
  EXPECT_EQ(set_up_module(with_image(Json{{"models", {{"1K", " gpt-x "}}}}), no_env)
                .services.builtin_model,
            "gpt-x");
  {
    // Empty addresses count as not given, so the built-in video endpoint is left in place.
    const auto s = set_up_module(
        with_image(Json::object(), Json{{"default_url", ""}, {"base_url", ""}}), no_env);
    EXPECT_EQ(s.services.keik_video_url, DEFAULT_KEIK_VIDEO_URL);
    EXPECT_EQ(s.admin_video_model, "");
  }
  {
    const auto s = set_up_module(
        with_image(Json::object(),
                   Json{{"base_url", " https://v.test/v1/videos "}, {"model", " Seedance-2.0 "}}),
        no_env);
    EXPECT_EQ(s.services.keik_video_url, "https://v.test/v1/videos");
    EXPECT_EQ(s.admin_video_model, "Seedance-2.0");
    // One more than the 24 built-in entries: this name is not matched to an existing one and goes
    // to the front.
    ASSERT_EQ(s.video_models.size(), 25u);
    EXPECT_EQ(s.video_models[0], "Seedance-2.0");
  }
  {
    // A models entry that is no table ends the overlay there.
    const auto s =
        set_up_module(with_image(Json{{"edit_url", "https://e.test/v1/images/edits"},
                                      {"models", "abc"},
                                      {"model", "m"},
                                      {"failure_threshold", 5}},
                                 Json{{"default_url", "https://v.test"}, {"default_model", "vm"}}),
                      no_env);
    // "abc" is not empty, so it is taken as the table and throws. The two endpoints were set
    // before that and stay; the model, video endpoint and administrator's model come later and are
    // never read.
    EXPECT_EQ(s.services.builtin_edit_url, "https://e.test/v1/images/edits");
    EXPECT_EQ(s.services.builtin_generation_url, "https://e.test/v1/images/generations");
    EXPECT_EQ(s.services.builtin_model, "gpt-image-2");
    EXPECT_EQ(s.services.keik_video_url, DEFAULT_KEIK_VIDEO_URL);
    EXPECT_EQ(s.admin_video_model, "");
    // The threshold is read after the exception is caught, from the image section already stored,
    // so 5 still applies.
    EXPECT_EQ(s.services.fallback_failure_threshold, 5);
  }
  // A null or text image section throws at the first member lookup, so even the valid "vm" is
  // ignored. An array or null configuration instead gets two empty sections and runs through to
  // the defaults.
  for (const Json& config : {Json{{"image", nullptr}, {"video", {{"default_model", "vm"}}}},
                             Json{{"image", "x"}, {"video", {{"default_model", "vm"}}}},
                             Json::array({1}), Json(nullptr)}) {
    const auto s = set_up_module(config, no_env);
    EXPECT_EQ(s.services.builtin_edit_url, DEFAULT_BUILTIN_EDIT_URL) << config.dump();
    EXPECT_EQ(s.services.fallback_failure_threshold, 10) << config.dump();
    EXPECT_EQ(s.admin_video_model, "") << config.dump();
    EXPECT_EQ(s.video_models.size(), 24u);
  }
}

TEST(ModuleSetUp, KeysComeFromTheEnvironment) {
  const auto s = set_up_module(Json::object(), env_of({{"VELM_IMAGE_API_KEY", "img"},
                                                       {"VELM_FREEIMAGE_API_KEY", "free"},
                                                       {"VELM_TITLE_VOLCENGINE_API_KEY", "volc"}}))
                     .services;
  EXPECT_EQ(s.builtin_api_key, "img");
  EXPECT_EQ(s.builtin_freeimage_api_key, "free");
  EXPECT_EQ(s.title_volcengine_api_key, "volc");
  // Names missing from the lookup leave their keys empty without an error.
  EXPECT_EQ(s.keik_video_api_key, "");
  EXPECT_EQ(s.builtin_chat_api_key, "");
}

TEST(BuiltinServicesSnapshot, ReadersSeeWholeSnapshotsWhileItIsReplaced) {
  // Both texts get the same length, so a reader that saw parts of two versions could find the
  // lengths unequal.
  auto consistent = [](std::size_t size) {
    BuiltinServices next;
    next.builtin_edit_url = std::string(size, 'u');
    next.builtin_model = std::string(size, 'm');
    return next;
  };
  // Installed before the reader starts, because the default endpoint and model differ in length
  // and would be counted as torn.
  replace_builtin_services(consistent(0));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      // The shared pointer keeps this snapshot alive and unchanged for both size reads, even if a
      // replacement happens between them.
      const auto s = builtin_services();
      if (s->builtin_edit_url.size() != s->builtin_model.size()) ++torn;
    }
  });
  for (int i = 0; i < 2000; ++i)
    replace_builtin_services(consistent(static_cast<std::size_t>(i % 50)));
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // The services are shared by the whole process, and the loop's last round left 49-character
  // filler texts in them.
  replace_builtin_services(BuiltinServices{});
}

}  // namespace
}  // namespace velmar
