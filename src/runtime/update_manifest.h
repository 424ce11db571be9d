#pragma once

// The update manifest of the client service: whether a newer program release exists ("client"),
// a patch package for exactly the installed version ("patch", beside "client") and the entry
// bundles ("entry_updates", or a single "entry"). Package locations in it are resolved against
// the client service's base URL by `resolve_package_url`.
//
// The request blocks its thread (the update check's), never the window's event loop.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velmar {

/// The client service's update manifest: a record whose every field is optional; the readers
/// take what they need ("client", "patch", "entry_updates", "entry").
using UpdateManifest = Json;

/// One entry bundle of the manifest: {"version", "url", "sha256"}.
using EntryBundleItem = Json;

/// The error of an answer that is no JSON record.
inline constexpr std::string_view INVALID_MANIFEST_TEXT = "更新服务器返回内容无效。";

/// The largest manifest body read, in bytes; a longer one fails the attempt.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 4 * 1024 * 1024;

/// The deepest nesting of lists and records a manifest may have.
inline constexpr int MAX_MANIFEST_DEPTH = 64;

/// The error of a manifest body beyond MAX_MANIFEST_BYTES or nested deeper than
/// MAX_MANIFEST_DEPTH.
inline constexpr std::string_view OVERSIZED_MANIFEST_TEXT = "更新服务器返回内容过大或层级过深。";

/// GETs `base` + "/api/v1/client/update-manifest" with "client_version" (CLIENT_VERSION) and
/// "entry_version" (read anew at each attempt); 5 s to connect, 15 s without data, every hop
/// https or plain http to this machine. At most two attempts, 0.8 s apart (on the runtime
/// clock). Returns the first answer below status 400 whose body is a JSON record of at most
/// MAX_MANIFEST_BYTES and MAX_MANIFEST_DEPTH; raises the last attempt's error otherwise (the
/// status error, the JSON reader's error, INVALID_MANIFEST_TEXT, OVERSIZED_MANIFEST_TEXT, the
/// transport's error, or a refused insecure redirect).
UpdateManifest _fetch_update_manifest(const std::string& base);

/// The absolute URL of the package `reference` (trimmed) names, resolved against `base` with
/// its trailing "/" removed and one "/" appended, as a URI reference (RFC 3986, section 5.2,
/// dot segments removed, ".." never above the root): a reference with a scheme of its own is
/// kept but for the scheme in lower case; "//host/..." takes the base's scheme; "/p" keeps the
/// base's scheme and host; any other one is relative to the base's path. The reference's
/// query and fragment are kept. An empty reference gives the empty text.
std::string resolve_package_url(std::string_view base, std::string_view reference);

}  // namespace velmar
