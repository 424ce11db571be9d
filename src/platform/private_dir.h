#pragma once

#include <filesystem>
#include <string>

#include "base/errors.h"

namespace velmar::platform {

/// A private folder could not be created or is not safe to use; carries the system error number.
class PrivateDirError : public Error {
 public:
  PrivateDirError(const std::string& message, int code) : Error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

/// Makes sure `folder` is a folder only the current user can enter: creates it (mode
/// 0700, missing parents with the default mode) when absent; an existing one must be a
/// real folder (not a link) owned by the current user, and loses any group or other
/// permission bits. Throws PrivateDirError when that cannot be ensured.
void ensure_private_dir(const std::filesystem::path& folder);

/// Whether `folder` is a real folder (not a link) owned by the current user and closed to
/// group and others. Never throws.
bool is_private_dir(const std::filesystem::path& folder);

}  // namespace velmar::platform
