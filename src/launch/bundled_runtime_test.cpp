/*
 * Checks which environment variables the bundled-runtime step sets, keeps or removes for various
 * program folders. Each test lays out files in a temporary folder, runs
 * `configure_bundled_runtime` on it and reads the variables back, in some cases also the
 * certificate file given to the HTTP client. The fixture's scoped variables supply known inherited
 * values, so an untouched variable can be told from a rewritten one.
 */
#include "launch/bundled_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/http.h"
#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

using platform::ScopedEnv;

// Keeps unset (nullopt) apart from set but empty, a difference the stale-variable cases depend on.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

/// A program folder and the five variables, saved and restored around each test.
class EnvironmentStep : public ::testing::Test {
 protected:
  // The HTTP client's bundle is not an environment variable, so the scoped members do not restore
  // it; clearing it keeps one test's path out of the next.
  void TearDown() override { set_ca_bundle(""); }

  std::string path(const std::string& relative) const { return (dir_ / relative).string(); }

  TempDir dir_;
  TempDir outside_;
  ScopedEnv tcl_{"TCL_LIBRARY", "/inherited/tcl"};
  ScopedEnv tk_{"TK_LIBRARY", "/inherited/tk"};
  ScopedEnv ssl_{"SSL_CERT_FILE", std::nullopt};
  ScopedEnv curl_{"CURL_CA_BUNDLE", std::nullopt};
};

TEST_F(EnvironmentStep, ToolkitFoldersPreferTheTclFolderAndNeedTheirMarkerFiles) {
  dir_.write("tcl/tcl8.6/init.tcl", "");
  dir_.write("tcl8.6/init.tcl", "");
  dir_.write("tcl/tk8.6/other.tcl", "");  // no tk.tcl: skipped
  dir_.write("tk8.6/tk.tcl", "");
  configure_bundled_runtime(dir_.path());
  EXPECT_EQ(env("TCL_LIBRARY"), path("tcl/tcl8.6"));
  EXPECT_EQ(env("TK_LIBRARY"), path("tk8.6"));
}

TEST_F(EnvironmentStep, NoQualifyingToolkitFolderKeepsTheInheritedValues) {
  dir_.write("tk8.6/readme.txt", "");
  std::filesystem::create_directories(dir_ / "tcl8.6" / "init.tcl");  // a folder, not a file
  configure_bundled_runtime(dir_.path());
  EXPECT_EQ(env("TCL_LIBRARY"), "/inherited/tcl");
  EXPECT_EQ(env("TK_LIBRARY"), "/inherited/tk");
}

TEST_F(EnvironmentStep, ShippedBundleNamesBothVariablesAndTheHttpClient) {
  dir_.write("certs/cacert.pem", "pem");
  dir_.write("cacert.pem", "pem");
  // Starts from a stale path, to show that a shipped bundle overwrites the variable and does not
  // merely clear it.
  ScopedEnv curl("CURL_CA_BUNDLE", path("missing.pem"));
  configure_bundled_runtime(dir_.path());
  EXPECT_EQ(env("SSL_CERT_FILE"), path("certs/cacert.pem"));
  EXPECT_EQ(env("CURL_CA_BUNDLE"), path("certs/cacert.pem"));
  EXPECT_EQ(ca_bundle(), dir_ / "certs" / "cacert.pem");
}

TEST_F(EnvironmentStep, BundleInTheProgramFolderServesWhenTheCertsFolderHasNone) {
  dir_.write("cacert.pem", "pem");
  configure_bundled_runtime(dir_.path());
  EXPECT_EQ(env("SSL_CERT_FILE"), path("cacert.pem"));
  EXPECT_EQ(env("CURL_CA_BUNDLE"), path("cacert.pem"));
}

TEST_F(EnvironmentStep, WithoutShippedBundleOnlyStaleVariablesAreRemoved) {
  const std::string existing = outside_.write("system.pem", "pem").string();
  std::filesystem::create_directories(outside_ / "folder");
  struct Case {
    const char* name;
    std::optional<std::string> ssl, curl;
    std::optional<std::string> want_ssl, want_curl;
    std::string want_http;
  };
  const std::string missing = (outside_ / "missing.pem").string();
  const std::string folder = (outside_ / "folder").string();
  // In the first case SSL_CERT_FILE names nothing and is removed, while CURL_CA_BUNDLE survives
  // and serves the client. In the second the folder exists but is no regular file, so
  // CURL_CA_BUNDLE goes and the client falls back to SSL_CERT_FILE.
  const std::vector<Case> cases = {
      {"missing SSL_CERT_FILE, existing CURL_CA_BUNDLE", missing, existing, std::nullopt, existing,
       existing},
      {"folder in CURL_CA_BUNDLE", existing, folder, existing, std::nullopt, existing},
      {"empty values stay", "", "", "", "", ""},
      {"unset stays unset", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scoped to one iteration, so a removal in one case does not carry over into the next.
    ScopedEnv ssl("SSL_CERT_FILE", c.ssl);
    ScopedEnv curl("CURL_CA_BUNDLE", c.curl);
    configure_bundled_runtime(dir_.path());
    EXPECT_EQ(env("SSL_CERT_FILE"), c.want_ssl);
    EXPECT_EQ(env("CURL_CA_BUNDLE"), c.want_curl);
    EXPECT_EQ(ca_bundle().string(), c.want_http);
  }
}

}  // namespace
}  // namespace velmar
