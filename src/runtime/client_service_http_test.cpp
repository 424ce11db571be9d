/*
 * Tests how requests to the client service treat redirects, with a fake service as the first hop.
 * A hop in clear to another machine has to fail inside the transport and leave no credential
 * cache, while a hop to localhost is followed with its body intact.
 */
#include "runtime/client_service_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/errors.h"
#include "base/http.h"
#include "runtime/runtime_credentials.h"
#include "runtime/test_support.h"
#include "testing/fake_service.h"

namespace velmar {
namespace {

constexpr const char* CREDENTIALS_PATH = "/api/v1/client/credentials";

/// Whether the cause chain of `error` holds the transport's refusal of an insecure hop.
bool refused_by_the_transport(const Error& error) {
  // The pointer form of dynamic_cast gives null for links of other types, so they simply do not
  // match.
  return any_in_error_chain(error, [](const std::exception& link) {
    const auto* transport = dynamic_cast<const HttpTransportError*>(&link);
    return transport != nullptr && transport->failure() == HttpFailure::insecure_hop;
  });
}

class ClientServiceRedirect : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    enable_service(service_.base_url());
  }

  FakeService service_;
};

TEST_F(ClientServiceRedirect, CredentialFetchRefusesAHopInClearBeforeItConnects) {
  // The reply at the test-network address would be the keys, in clear.
  service_.on("POST", CREDENTIALS_PATH,
              FakeReply::redirect("http://192.0.2.1/api/v1/client/credentials?t=1", 307));
  try {
    fetch_credentials();
    FAIL() << "the redirect was followed";
  } catch (const Error& error) {
    // The message names the target with its port written out (:80) and without the query "?t=1".
    EXPECT_EQ(std::string(error.what()), std::string(INSECURE_CLIENT_SERVICE_REDIRECT) +
                                             "http://192.0.2.1:80/api/v1/client/credentials");
    EXPECT_TRUE(refused_by_the_transport(error))
        << "refused by the hop rule, not after a connection attempt: " << error.what();
  }
  // One request shows that the service did answer with the redirect and that the refusal was not
  // retried.
  EXPECT_EQ(service_.count("POST", CREDENTIALS_PATH), 1u);
  EXPECT_FALSE(std::filesystem::exists(credential_cache()));
}

TEST_F(ClientServiceRedirect, RedirectsToHttpsOrThisMachineAreFollowed) {
  // A 307 keeps the method and the body, which is why "/new" can be checked for the very JSON
  // posted to "/old".
  service_.on(
      "POST", "/old",
      FakeReply::redirect("http://localhost:" + std::to_string(service_.port()) + "/new", 307));
  service_.on("POST", "/new", FakeReply::json({{"ok", true}}));
  const HttpResponse response =
      post_client_service_json(service_.url("/old"), Json{{"a", 1}}, {5, 5});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(service_.requests("POST", "/new").at(0).json(), (Json{{"a", 1}}));
}

}  // namespace
}  // namespace velmar
