#pragma once

#include <filesystem>

#include "platform/data_protection.h"

namespace velmar::platform {

/// Data protection with AES-256-GCM under a random 32-byte master key of the user, kept
/// in a file only the user can read and made on first use. The protected form is:
///   "VLDP", version 1, description length (4 bytes, big-endian), description,
///   12-byte nonce, ciphertext, 16-byte tag;
/// everything before the nonce and the entropy are authenticated with the ciphertext.
class PosixDataProtection : public DataProtection {
 public:
  /// Uses the key in `key_file`; when empty, default_key_file() looked up at each call.
  explicit PosixDataProtection(std::filesystem::path key_file = {});

  std::string protect(std::string_view data, std::string_view entropy,
                      std::string_view description) override;
  UnprotectedData unprotect(std::string_view blob, std::string_view entropy) override;

  /// The user's key file: "VelmarAI/.protect/master.key" under appdata_dir().
  static std::filesystem::path default_key_file();

 private:
  std::filesystem::path key_file() const;

  std::filesystem::path key_file_;
};

}  // namespace velmar::platform
