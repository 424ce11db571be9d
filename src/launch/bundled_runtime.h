#pragma once

#include <filesystem>

namespace velmar {

/// The folder beside the program that may hold the shipped certificate bundle
/// "cacert.pem".
inline constexpr const char* CERTIFICATE_FOLDER_NAME = "certs";

/// The program folder: the running executable's folder, absolute, links resolved.
std::filesystem::path _runtime_dir();

/// Points the toolkit and HTTPS certificate verification at what ships in
/// `program_folder`:
/// - TCL_LIBRARY: the first of "tcl/tcl8.6", "tcl8.6" holding "init.tcl"; TK_LIBRARY:
///   the first of "tcl/tk8.6", "tk8.6" holding "tk.tcl"; unchanged when none qualifies;
/// - SSL_CERT_FILE and CURL_CA_BUNDLE (libcurl's own variable): the first regular file
///   of "certs/cacert.pem", "cacert.pem"; when neither exists, each of the two that holds
///   a non-empty text naming no regular file is removed;
/// - finally the HTTP client verifies against `http_client_bundle()`.
/// File system failures while testing the shipped candidates propagate.
void configure_bundled_runtime(const std::filesystem::path& program_folder);

/// `configure_bundled_runtime(_runtime_dir())`.
void _configure_bundled_runtime();

/// The bundle the environment names for the HTTP client: CURL_CA_BUNDLE when it names a
/// regular file, else SSL_CERT_FILE when that does, else "" (the system's trust store).
std::filesystem::path http_client_bundle();

}  // namespace velmar
