/*
 * Checks, one table row per rule, how an endpoint address is cut to the service root: trimming
 * first, then a known interface path at the end, then the first "/v1/".
 */
#include "settings/relay_root.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(RelayRoot, CutsTheEndpointToTheServiceRoot) {
  struct Case {
    const char* name;
    std::optional<std::string_view> url;
    std::string expected;
  };
  // The order of the steps decides several rows. For "/v1/x/v1/images/edits" the ending is tested
  // before the search for "/v1/", so "/v1/x" stays. "/api/v1//" loses its slashes first and then
  // contains no "/v1/", so "/api/v1" stays. Blanks are trimmed once, at the start, so one
  // uncovered by the cut remains.
  const Case cases[] = {
      {"none gives empty", std::nullopt, ""},
      {"empty gives empty", "", ""},
      {"blanks only give empty", " \t\n ", ""},
      {"edits endpoint loses its path", " https://relay.test/v1/images/edits ",
       "https://relay.test"},
      {"trailing slashes go before the path", "https://relay.test/v1/images/edits///",
       "https://relay.test"},
      {"media, generations and responses paths", "https://relay.test/a/v1/media/generate",
       "https://relay.test/a"},
      {"generations path", "https://relay.test/v1/images/generations", "https://relay.test"},
      {"responses path", "https://relay.test/v1/responses/", "https://relay.test"},
      {"a last /v1 segment stays", "https://relay.test/api/v1", "https://relay.test/api/v1"},
      {"a last /v1 with slashes stays without them", "https://relay.test/api/v1//",
       "https://relay.test/api/v1"},
      {"chat endpoint is cut before /v1/", "https://relay.test/v1/chat/completions",
       "https://relay.test"},
      {"only the final interface path goes when /v1/ is there twice",
       "https://relay.test/v1/x/v1/images/edits", "https://relay.test/v1/x"},
      {"nothing more is trimmed after the interface path", "https://relay.test/ /v1/responses",
       "https://relay.test/ "},
      {"an address without /v1 is trimmed", " https://relay.test/base/ ",
       "https://relay.test/base"},
      {"a capital V is not recognised", "https://relay.test/V1/images/edits",
       "https://relay.test/V1/images/edits"},
  };
  for (const Case& c : cases) EXPECT_EQ(_relay_root(c.url), c.expected) << c.name;
}

}  // namespace
}  // namespace velmar
