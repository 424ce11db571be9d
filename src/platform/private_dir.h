#pragma once

// Per-user folders of the program: the ordinary ones (credential and configuration caches),
// which are made closed to others but used as found when they exist, and the strictly private
// ones (the data-protection key, the instance lock), which must be real folders of the user.

#include <filesystem>
#include <string>

#include "base/errors.h"

namespace velmar::platform {

/// A per-user folder could not be created or is not safe to use; carries the system error number.
class PrivateDirError : public Error {
 public:
  PrivateDirError(const std::string& message, int code) : Error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

/// Makes sure `folder` exists for the current user's files: when absent it is created with
/// mode 0700 (missing parents with the default mode); an existing folder, also one reached
/// through a link, is used as it is (its mode is not changed) when it belongs to the current
/// user. Throws PrivateDirError when it cannot be created, is no folder or is another user's.
void ensure_user_dir(const std::filesystem::path& folder);

/// Makes sure `folder` is a folder only the current user can enter: creates it (mode
/// 0700, missing parents with the default mode) when absent; an existing one must be a
/// real folder (not a link) owned by the current user, and loses any group or other
/// permission bits. Throws PrivateDirError when that cannot be ensured. For the folders
/// whose safety the program relies on (the data-protection key, the instance lock).
void ensure_private_dir(const std::filesystem::path& folder);

/// Whether `folder` is a real folder (not a link) owned by the current user and closed to
/// group and others. Never throws.
bool is_private_dir(const std::filesystem::path& folder);

}  // namespace velmar::platform
