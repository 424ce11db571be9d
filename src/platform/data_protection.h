#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

namespace velmar::platform {

/// Protected data could not be made, or could not be read back: it is damaged, cut
/// short, no protected data at all, made for another user or with another entropy.
class DataProtectionError : public Error {
 public:
  using Error::Error;
};

/// What unprotect gives back: the bytes that were protected and the label stored with them.
struct UnprotectedData {
  std::string data;
  std::string description;
};

/// Protection of small secrets (caches of keys and configuration) so that only the
/// current user on this machine can read them back. Byte strings are held in std::string.
class DataProtection {
 public:
  virtual ~DataProtection() = default;

  /// Protects `data`. `entropy` is a second secret that must be given again to read the
  /// data back (may be empty); `description` is a readable label kept with the data
  /// (authenticated, not secret). Throws DataProtectionError.
  virtual std::string protect(std::string_view data, std::string_view entropy,
                              std::string_view description) = 0;

  /// Reads back what protect made for this user with the same `entropy`.
  /// Throws DataProtectionError for anything else.
  virtual UnprotectedData unprotect(std::string_view blob, std::string_view entropy) = 0;
};

/// The data protection of the current user on this system. Thread-safe.
DataProtection& user_data_protection();

}  // namespace velmar::platform
