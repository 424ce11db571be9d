/*
 * Points Tcl, Tk and HTTPS certificate checks at copies shipped beside the program by rewriting
 * environment variables. `configure_bundled_runtime` tests for marker files, sets or clears the
 * variables, then calls `http_client_bundle`, which reads the certificate variables back for the
 * HTTP client. The environment is therefore the state the two share, and it has to be changed
 * before other threads read it.
 */
#include "launch/bundled_runtime.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "base/http.h"
#include "platform/environment.h"
#include "platform/program_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using platform::env_text;

bool names_regular_file(const std::string& path) {
  std::error_code error;
  // The error_code overload turns a failed lookup into false, so odd text inherited from the
  // environment cannot throw here.
  return !path.empty() && fs::is_regular_file(path, error);
}

// The first folder among `candidates` that holds the regular file `marker`.
std::optional<fs::path> first_folder_with(std::initializer_list<fs::path> candidates,
                                          const char* marker) {
  for (const fs::path& folder : candidates) {
    if (fs::is_regular_file(folder / marker)) return folder;
  }
  return std::nullopt;
}

}  // namespace

fs::path _runtime_dir() { return platform::program_dir(); }

void configure_bundled_runtime(const fs::path& program_folder) {
  if (auto tcl = first_folder_with({program_folder / "tcl" / "tcl8.6", program_folder / "tcl8.6"},
                                   "init.tcl")) {
    ::setenv("TCL_LIBRARY", tcl->string().c_str(), 1);
  }
  if (auto tk = first_folder_with({program_folder / "tcl" / "tk8.6", program_folder / "tk8.6"},
                                  "tk.tcl")) {
    ::setenv("TK_LIBRARY", tk->string().c_str(), 1);
  }

  std::optional<fs::path> bundle;
  for (const fs::path& candidate :
       {program_folder / CERTIFICATE_FOLDER_NAME / "cacert.pem", program_folder / "cacert.pem"}) {
    if (fs::is_regular_file(candidate)) {
      bundle = candidate;
      break;
    }
  }
  if (bundle) {
    ::setenv("SSL_CERT_FILE", bundle->string().c_str(), 1);
    ::setenv("CURL_CA_BUNDLE", bundle->string().c_str(), 1);
  } else {
    // A variable naming a vanished file would make certificate loading fail, so it is dropped; an
    // empty or unset one stays as it is.
    for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
      const std::string value = env_text(name);
      if (!value.empty() && !names_regular_file(value)) ::unsetenv(name);
    }
  }
  // Must come last, because the lookup reads the variables just set or removed.
  set_ca_bundle(http_client_bundle());
}

void _configure_bundled_runtime() { configure_bundled_runtime(_runtime_dir()); }

fs::path http_client_bundle() {
  // After a shipped bundle was found both variables hold the same path, so this order matters only
  // for inherited values.
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const std::string value = env_text(name);
    if (names_regular_file(value)) return fs::path(value);
  }
  return {};
}

}  // namespace velmar
