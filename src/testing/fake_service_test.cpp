/*
 * Checks the scripted server by sending it real HTTP requests through stable_session(), then
 * comparing the replies and what the server recorded. Each test starts its own FakeService and
 * adds any routes it needs, so no routes or recorded requests carry over from one test to another.
 */
#include "testing/fake_service.h"

#include <gtest/gtest.h>

#include <string>

#include "base/http.h"

namespace velmar {
namespace {

std::string get(const FakeService& service, const std::string& path) {
  return stable_session().send({.url = service.url(path)}).body;
}

TEST(FakeService, ScriptedRepliesComeInTurnAndTheLastRepeats) {
  FakeService service;
  // Three replies serve four requests: the fourth finds the list used up and gets "done" again,
  // and it still adds to count().
  service.on("GET", "/poll",
             {FakeReply::text("queued"), FakeReply::text("running"), FakeReply::text("done")});
  EXPECT_EQ(get(service, "/poll"), "queued");
  EXPECT_EQ(get(service, "/poll"), "running");
  EXPECT_EQ(get(service, "/poll"), "done");
  EXPECT_EQ(get(service, "/poll"), "done");
  EXPECT_EQ(service.count("GET", "/poll"), 4u);
}

TEST(FakeService, RoutesByPrefixRegexAndHandlerLatestFirst) {
  FakeService service;
  service.on("GET", "/tasks/*", FakeReply::text("any task"));
  // /tasks/42 matches both patterns, so the route added last answers it; /tasks/abc does not match
  // [0-9]+ and falls to the prefix route.
  service.on_regex("GET", "/tasks/[0-9]+", FakeReply::text("numbered task"));
  int calls = 0;
  service.on("POST", "/count", [&](const FakeRequest& request) {
    ++calls;
    return FakeReply::json({{"seen", request.json()["n"]}, {"calls", calls}});
  });

  EXPECT_EQ(get(service, "/tasks/42"), "numbered task");
  EXPECT_EQ(get(service, "/tasks/abc"), "any task");
  const HttpResponse unknown = stable_session().send({.url = service.url("/other")});
  EXPECT_EQ(unknown.status, 404);
  const HttpResponse counted = stable_session().send(
      {.method = "POST", .url = service.url("/count"), .body = HttpBody::json({{"n", 7}})});
  // The body is compared as text, so the order of the keys matters here as well as their values.
  EXPECT_EQ(counted.body, R"({"seen":7,"calls":1})");
  // A route added later takes over.
  service.on("GET", "/tasks/42", FakeReply::text("override"));
  EXPECT_EQ(get(service, "/tasks/42"), "override");
}

TEST(FakeService, RecordsFormFieldsAndQuery) {
  FakeService service;
  stable_session().send({.method = "POST",
                         .url = service.url("/f?a=1&b=x%20y"),
                         .body = HttpBody::form({{"k", "v w"}, {"k", "2"}})});
  const FakeRequest request = service.requests().at(0);
  EXPECT_EQ(request.path, "/f");
  EXPECT_EQ(request.query_value("b"), "x y");
  const auto form = request.form();
  // Ends the test on a wrong count, because form[0] and form[1] below would otherwise read past
  // the end.
  ASSERT_EQ(form.size(), 2u);
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"k", "v w"}));
  EXPECT_EQ(form[1].second, "2");
  service.clear_requests();
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace velmar
