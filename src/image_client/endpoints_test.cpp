/*
 * Checks tables of base URLs against the API root and the four endpoints derived from them. The
 * tables hold paths, and HOST is put in front of both the input and the expected value, so a row
 * reads as path in, path out.
 */
#include "image_client/endpoints.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmar {
namespace {

constexpr const char* HOST = "https://relay.example";

TEST(OpenAiEndpoints, BatchRootOfBasePaths) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/v1", "/v1"},
      {"/v1/", "/v1"},
      {"/v1/images/edits", "/v1"},
      {"/v1/images/generations/", "/v1"},
      {"/v1/images/variations", "/v1"},
      {"/api/v1/chat/completions", "/api/v1"},
      {"/openai", "/openai/v1"},
      {"", "/v1"},
      {"/v1beta", "/v1beta/v1"},
  };
  for (const auto& [path, root] : cases) {
    EXPECT_EQ(openai_batch_root(std::string(HOST) + path), std::string(HOST) + root) << path;
  }
  // Nothing is left of these once blanks and a known image suffix are cut. HOST is not put in
  // front, or the base would not be empty.
  for (const char* empty : {"", "   ", "/images/edits"})
    EXPECT_EQ(openai_batch_root(empty), OPENAI_PUBLIC_API_ROOT);
  // Surrounding blanks and the trailing slash go, while the port stays.
  EXPECT_EQ(openai_batch_root("  http://10.0.0.2:8080/v1/  "), "http://10.0.0.2:8080/v1");
}

TEST(OpenAiEndpoints, ChoosersOfBasePaths) {
  struct Case {
    std::string base, edit, generation, responses, media;
  };
  // Each chooser has a row that already ends in its own suffix. In the last row the responses
  // address is kept whole, while the other three find no "/v1" in it and add one behind the full
  // path.
  const std::vector<Case> cases = {
      {"/v1", "/v1/images/edits", "/v1/images/generations", "/v1/responses", "/v1/media/generate"},
      {"/v1/images/edits", "/v1/images/edits", "/v1/images/generations", "/v1/responses",
       "/v1/media/generate"},
      {"/v1/images/generations", "/v1/images/edits", "/v1/images/generations", "/v1/responses",
       "/v1/media/generate"},
      {"/v1/images/edits/", "/v1/images/edits", "/v1/images/generations", "/v1/responses",
       "/v1/media/generate"},
      {"/v1/media/generate/", "/v1/images/edits", "/v1/images/generations", "/v1/responses",
       "/v1/media/generate"},
      {"/custom/responses", "/custom/responses/v1/images/edits",
       "/custom/responses/v1/images/generations", "/custom/responses",
       "/custom/responses/v1/media/generate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const std::string base = HOST + c.base;
    EXPECT_EQ(choose_openai_edit_endpoint(base), HOST + c.edit);
    EXPECT_EQ(choose_openai_generation_endpoint(base), HOST + c.generation);
    EXPECT_EQ(choose_openai_responses_endpoint(base), HOST + c.responses);
    EXPECT_EQ(choose_openai_media_generate_endpoint(base), HOST + c.media);
  }
  EXPECT_EQ(choose_openai_edit_endpoint(""), std::string(OPENAI_PUBLIC_API_ROOT) + "/images/edits");
  EXPECT_EQ(choose_openai_media_generate_endpoint(""),
            std::string(OPENAI_PUBLIC_API_ROOT) + "/media/generate");
}

}  // namespace
}  // namespace velmar
