/*
 * Fetches the update manifest over HTTP and turns package references from it into absolute URLs. A
 * fetch makes up to two attempts; each builds its request anew, collects the body through a capped
 * sink, then checks status, JSON type and nesting in that order. URL resolution is separate and
 * does no I/O: it splits the reference and the base into parts, fills the gaps in the reference
 * from the base, and joins the result. The two halves share no state.
 */
#include "runtime/update_manifest.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/http.h"
#include "base/text.h"
#include "runtime/client_service_http.h"
#include "runtime/runtime_credentials.h"
#include "runtime/runtime_seams.h"
#include "runtime/update_folders.h"

namespace velmar {
namespace {

/// The five parts of a URI reference (RFC 3986, appendix B); absent parts are nullopt.
struct UriParts {
  // An absent part differs from an empty one: "a?" has an empty query, and join_uri writes its "?"
  // back, while "a" has none.
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// Whether `text` is a scheme: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text.front())) return false;
  for (char c : text) {
    if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

UriParts split_uri(std::string_view text) {
  UriParts parts;
  // The fragment is cut off first, because a "?" after "#" belongs to the fragment and must not
  // start a query.
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (const std::size_t question = text.find('?'); question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  const std::size_t colon = text.find(':');
  // The colon must come before the first "/", so "a/b:c" stays a path. Without any "/", find
  // returns npos, which is larger than every colon position.
  if (colon != std::string_view::npos && colon < text.find('/') &&
      is_scheme(text.substr(0, colon))) {
    parts.scheme = ascii_lower(std::string(text.substr(0, colon)));
    text = text.substr(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const std::size_t slash = text.find('/');
    // When no "/" follows, substr(0, npos) takes the whole rest as authority and the path becomes
    // empty.
    parts.authority = std::string(text.substr(0, slash));
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = std::string(text);
  return parts;
}

/// Drops the last segment of `output` and the "/" before it.
void pop_segment(std::string& output) {
  // "/svc/x" becomes "/svc" and "/svc" becomes empty; an already empty output stays empty, which
  // keeps ".." from climbing above the root.
  const std::size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

/// RFC 3986, section 5.2.4: "." and ".." segments removed; ".." at the root stays there.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  // Every pass shortens the input or turns "/." or "/.." into "/", which the last branch then
  // consumes, so the loop ends. For "/svc/x/../a.zip", the output grows to "/svc/x", drops back to
  // "/svc" and ends as "/svc/a.zip".
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Removes two of the three characters, so the second "/" remains as the start of the next
      // segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      pop_segment(output);
    } else if (input == "/..") {
      input = "/";
      pop_segment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 to skip the segment's own leading "/", which is copied along with
      // it.
      const std::size_t next = input.find('/', 1);
      const std::size_t length = next == std::string_view::npos ? input.size() : next;
      output.append(input.substr(0, length));
      input.remove_prefix(length);
    }
  }
  return output;
}

/// RFC 3986, section 5.2.3.
std::string merge_paths(const UriParts& base, const std::string& reference_path) {
  if (base.authority && base.path.empty()) return "/" + reference_path;
  // Everything after the base's last "/" is replaced: "/svc/" with "a.zip" gives "/svc/a.zip",
  // whereas "/svc" would give "/a.zip".
  const std::size_t slash = base.path.rfind('/');
  return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) +
         reference_path;
}

std::string join_uri(const UriParts& parts) {
  std::string text;
  if (parts.scheme) text += *parts.scheme + ":";
  if (parts.authority) text += "//" + *parts.authority;
  text += parts.path;
  if (parts.query) text += "?" + *parts.query;
  if (parts.fragment) text += "#" + *parts.fragment;
  return text;
}

/// Throws OVERSIZED_MANIFEST_TEXT when `manifest` nests deeper than MAX_MANIFEST_DEPTH; walked
/// with a stack of its own.
void check_depth(const Json& manifest) {
  // The top-level value has depth 1, so a record holding 63 nested lists reaches the limit of 64
  // and one more list throws.
  std::vector<std::pair<const Json*, int>> pending{{&manifest, 1}};
  while (!pending.empty()) {
    // The pair is copied, since pop_back would leave a reference to it dangling.
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    if (depth > MAX_MANIFEST_DEPTH) throw Error(std::string(OVERSIZED_MANIFEST_TEXT));
    for (const Json& child : *value) pending.emplace_back(&child, depth + 1);
  }
}

/// One manifest request; throws the attempt's failure.
UpdateManifest request_manifest(const std::string& base) {
  const RuntimeSeams seams = runtime_seams();
  // Filling in the query calls _entry_version, which can throw before anything is sent; that still
  // uses up the attempt.
  HttpRequest request{
      .method = "GET",
      .url = base + "/api/v1/client/update-manifest",
      .query = {{"client_version", CLIENT_VERSION},
                {"entry_version", std::to_string(_entry_version())}},
      .connect_timeout = seams.connect_timeout.value_or(5),
      .read_timeout = seams.read_timeout.value_or(15),
      .hops = HopRule::secure,
  };
  // The body is read in pieces, so that an endless answer ends at the cap.
  std::string body;
  const HttpStreamSink sink{
      .on_head = nullptr,
      .on_chunk =
          [&body](std::string_view piece) {
            // Tested before appending, so the body cannot grow past the cap; exactly 4,194,304
            // bytes are still accepted.
            if (body.size() + piece.size() > MAX_MANIFEST_BYTES) {
              throw Error(std::string(OVERSIZED_MANIFEST_TEXT));
            }
            body.append(piece);
          },
      .chunk_size = 0,
  };
  HttpResponse response;
  try {
    response = system_session().stream(request, sink);
  } catch (const HttpTransportError& error) {
    // Just the refused hop is reworded to name its address; other transport errors pass on
    // unchanged.
    if (error.failure() != HttpFailure::insecure_hop) throw;
    throw Error(std::string(INSECURE_CLIENT_SERVICE_REDIRECT) + error.address(),
                std::current_exception());
  }
  // Runs before parsing, so a 404 fails even when its body is a valid record.
  raise_for_status(response);
  UpdateManifest manifest = parse_json(body);
  if (!manifest.is_object()) throw Error(std::string(INVALID_MANIFEST_TEXT));
  check_depth(manifest);
  return manifest;
}

}  // namespace

UpdateManifest _fetch_update_manifest(const std::string& base) {
  std::exception_ptr last_error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return request_manifest(base);
    } catch (const std::exception&) {
      // A second failure overwrites the first, so the caller sees the latest one. Any standard
      // exception is retried, including a bad status or malformed JSON.
      last_error = std::current_exception();
    }
    // Pauses after the first failure alone, as no attempt follows the second.
    if (attempt == 0) runtime_clock().sleep(0.8);
  }
  if (last_error) std::rethrow_exception(last_error);
  throw Error("更新检查失败。");
}

std::string resolve_package_url(std::string_view base, std::string_view reference) {
  const std::string trimmed = strip(reference);
  if (trimmed.empty()) return {};
  UriParts target = split_uri(trimmed);
  // A reference with its own scheme returns here, so dot segments in its path are left as written.
  if (target.scheme) return join_uri(target);
  // The added "/" makes the base's last segment count as a folder, so merge_paths keeps it.
  const UriParts root = split_uri(rstrip_chars(base, "/") + "/");
  if (target.authority) {
    target.path = remove_dot_segments(target.path);
  } else if (target.path.empty()) {
    target.path = root.path;
    // "?v=2" on the base path "/svc" gives "/svc/?v=2"; the base's query is taken over just when
    // the reference has none.
    if (!target.query) target.query = root.query;
    target.authority = root.authority;
  } else {
    target.path = remove_dot_segments(
        target.path.starts_with('/') ? target.path : merge_paths(root, target.path));
    target.authority = root.authority;
  }
  target.scheme = root.scheme;
  return join_uri(target);
}

}  // namespace velmar
