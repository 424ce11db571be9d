#pragma once

#include <filesystem>

namespace velmar {

/// PEM files of a throw-away certificate authority and a server certificate it issued
/// for 127.0.0.1 and localhost, for TLS tests over loopback.
struct TestCertificates {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

/// Makes new keys and certificates (valid from an hour ago for two days) and writes them
/// as "ca.pem", "server.pem" and "server-key.pem" into `folder`. Throws Error on failure.
TestCertificates write_test_certificates(const std::filesystem::path& folder);

}  // namespace velmar
