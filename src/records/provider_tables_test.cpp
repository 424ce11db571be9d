/*
 * Checks the provider tables against literal values and against the provider labels, then checks
 * that the relay row follows a replacement of the built-in services. The services are shared by
 * the process, so the test that changes them puts the saved ones back before it asserts anything.
 */
#include "records/provider_tables.h"

#include <gtest/gtest.h>

#include "records/builtin_services.h"
#include "run_options/labels.h"

namespace velmar {
namespace {

TEST(ProviderTables, RowsInOrderWithTheirDefaults) {
  const std::vector<ProviderRow> rows = provider_defaults();
  ASSERT_EQ(rows.size(), 4u);
  // The address is spelled out instead of using the constant, so an edit of the constant shows up
  // here.
  EXPECT_EQ(rows[0],
            (ProviderRow{"OpenAI",
                         {"https://api.openai.com/v1/images/edits", "gpt-image-2", "1024x1024"}}));
  EXPECT_EQ(rows[1].provider, "中转站");
  EXPECT_EQ(rows[1].defaults.size, "1024x1024");
  EXPECT_EQ(rows[2], (ProviderRow{"Gemini",
                                  {"https://generativelanguage.googleapis.com/v1beta",
                                   "gemini-3.1-flash-image", "1024x1024"}}));
  EXPECT_EQ(rows[3].provider, "火山引擎");
  EXPECT_TRUE(rows[3].defaults.base_url.ends_with("/api/v3/images/generations"));
  EXPECT_EQ(rows[3].defaults.model, "doubao-seedream-5-0-260128");
  EXPECT_EQ(rows[3].defaults.size, "2048x2048");
  EXPECT_EQ(provider_defaults_for("Midjourney"), std::nullopt);
}

TEST(ProviderTables, TheRowsAreTheProviderLabelsInTableOrder) {
  const std::vector<ProviderRow> rows = provider_defaults();
  const auto providers = labels<Provider>();
  // Stops the test on unequal sizes, since the loop below indexes both lists with one counter.
  ASSERT_EQ(rows.size(), providers.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].provider, providers[i]);
  EXPECT_EQ(BUILTIN_PROVIDER, label(Provider::relay));
}

TEST(ProviderTables, RelayRowFollowsTheBuiltinServices) {
  const std::shared_ptr<const BuiltinServices> saved = builtin_services();
  BuiltinServices changed = *saved;
  changed.relay_base_url = "https://relay.example/v1/images/edits";
  changed.relay_model = "gemini-3-pro-image";
  // A different value here proves that the relay row takes its model from relay_model and not from
  // builtin_model.
  changed.builtin_model = "other-model";
  replace_builtin_services(changed);
  const std::optional<ProviderDefaults> relay = provider_defaults_for("中转站");
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // changed services to later tests.
  replace_builtin_services(*saved);
  ASSERT_TRUE(relay);
  EXPECT_EQ(*relay, (ProviderDefaults{"https://relay.example/v1/images/edits", "gemini-3-pro-image",
                                      "1024x1024"}));
  // A second lookup sees the restored model, so no earlier result is kept.
  EXPECT_EQ(provider_defaults_for("中转站")->model, saved->relay_model);
}

TEST(ProviderTables, ModelOptions) {
  const std::vector<ProviderModelOptions>& options = builtin_model_options();
  ASSERT_EQ(options.size(), 4u);
  const std::vector<ProviderRow> rows = provider_defaults();
  // Both tables must list the providers in the same order.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(options[i].provider, rows[i].provider);
  EXPECT_EQ(builtin_model_options_for("OpenAI"),
            (std::vector<std::string_view>{"gpt-image-2", "gpt-image-1.5", "gpt-image-1",
                                           "gpt-image-1-mini"}));
  EXPECT_EQ(builtin_model_options_for("中转站").size(), 9u);
  EXPECT_EQ(builtin_model_options_for("中转站").back(), "ideogram-v3");
  EXPECT_EQ(builtin_model_options_for("Gemini").front(), "gemini-3-pro-image");
  EXPECT_EQ(builtin_model_options_for("火山引擎").back(), "doubao-seedream-4-0-250828");
  EXPECT_TRUE(builtin_model_options_for("x").empty());
}

}  // namespace
}  // namespace velmar
