#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velmar {

/// The fixed second secret mixed into the protection of both runtime caches. It is no
/// key: the platform's data protection keys the data to the current user and only
/// authenticates this text with it.
inline constexpr std::string_view RUNTIME_CACHE_ENTROPY = "VelmarAI-runtime-cache-entropy1";
static_assert(RUNTIME_CACHE_ENTROPY.size() == 31);

/// The label kept with the protected bytes.
inline constexpr std::string_view RUNTIME_CACHE_DESCRIPTION = "VELM";

/// `data` protected for the current user (with RUNTIME_CACHE_ENTROPY and the label
/// "VELM"). Throws platform::DataProtectionError when the platform refuses.
std::string _dpapi_protect(std::string_view data);

/// The bytes that `_dpapi_protect` protected for this user. Throws
/// platform::DataProtectionError for data made for another user, with another entropy,
/// damaged, cut short or not protected at all.
std::string _dpapi_unprotect(std::string_view data);

/// The JSON record stored protected at `path`; the empty record when the file is
/// missing, cannot be unprotected, is not UTF-8 JSON or holds no record. Never throws.
Json read_protected_json(const std::filesystem::path& path);

/// Writes `record` as compact UTF-8 JSON (separators "," and ":", non-ASCII kept),
/// protected, to `path` through a temporary file in the same folder named like `path`
/// with a random part and ".tmp" in place of ".bin" ("<stem>.<random>.tmp", created anew
/// with mode 0600 and never through a link), renamed over `path` at the end. Errors propagate;
/// `path` changes only by the final rename, and nothing is written when protection fails.
/// Writers in this process take turns.
void write_protected_json(const std::filesystem::path& path, const Json& record);

}  // namespace velmar
