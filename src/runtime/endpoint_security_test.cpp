/*
 * Checks which URLs may carry a key, as a table of URLs and expected answers: https to any host,
 * plain http to a loopback host only.
 */
#include "runtime/endpoint_security.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(EndpointSecurity, HttpsAnywhereHttpOnlyToLoopback) {
  struct Case {
    const char* url;
    bool secure;
  };
  // Several refused entries hold a loopback name where it is not the host: as the start of a
  // longer name, as user information before "@", or in the path. The short form 127.1 does not
  // count as loopback either.
  const Case cases[] = {
      {"https://api.example.com/v1/images/edits", true},
      {"HTTPS://API.EXAMPLE.COM/v1", true},
      {" https://api.example.com", false},
      {"http://127.0.0.1:8080/api", true},
      {"http://127.45.6.7/", true},
      {"http://localhost", true},
      {"http://LocalHost:9000/x", true},
      {"http://[::1]:8000/x", true},
      {"http://user:pw@127.0.0.1/x", true},
      {"http://api.example.com/v1", false},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.1@evil.example/", false},
      {"http://evil.example/127.0.0.1", false},
      {"http://[::2]/", false},
      {"http://127.1/", false},
      {"ftp://127.0.0.1/", false},
      {"", false},
      {"api.example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_secure_endpoint_url(c.url), c.secure) << c.url;
}

}  // namespace
}  // namespace velmar
