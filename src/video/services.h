#pragma once

// How the video operations reach their services: the endpoints and keys of the three
// video relays, the chat service and the public image host (read anew at every call, so
// that refreshed credentials reach the next call), the time-outs of each exchange, and
// the seams through which tests replace the network and the clock.
// Thread rule: the operations run on their caller's worker thread; a VideoSeams value is
// only read, so several threads may share one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/http.h"
#include "base/json.h"

namespace velmar {

/// Address of the public image host's upload interface (the host is a deployment value).
inline constexpr std::string_view DEFAULT_FREEIMAGE_UPLOAD_URL =
    "https://freeimage.velmarai-host.com/api/1/upload";

/// Replies read whole (creation, polls, chat answers, uploads, JSON download replies)
/// are refused beyond this many bytes.
inline constexpr std::size_t VIDEO_REPLY_BYTE_CAP = 8 * 1024 * 1024;
/// The largest video accepted (2 GiB).
inline constexpr std::uint64_t VIDEO_DOWNLOAD_BYTE_CAP = 2ull * 1024 * 1024 * 1024;
/// Service replies nested deeper than this are refused before they are written or walked.
inline constexpr std::size_t VIDEO_REPLY_DEPTH_LIMIT = 64;

/// One line of progress for the run log; called on the calling worker thread.
using VideoEmit = std::function<void(const std::string& line)>;

/// The endpoints and keys of the video services at one moment.
struct VideoServices {
  std::string builtin_video_url{};
  std::string builtin_api_key{};
  std::string yman_video_url{};
  std::string yman_video_api_key{};
  std::string keik_video_url{};
  std::string keik_video_api_key{};
  /// The built-in chat-completions endpoint (prompt writer and moderation rewrite).
  std::string chat_url{};
  std::string chat_api_key{};
  /// The public image host's upload address and access key.
  std::string upload_url{};
  std::string freeimage_api_key{};
};

/// The current values: the keys and the keik endpoint as the runtime configuration and
/// the installed credentials last set them (a key whose variable was unset keeps its old
/// value), the built-in video, yman and chat endpoints and the upload address as built in.
/// For a local run, a "video" section member "local_base_url" naming a loopback address
/// replaces the built-in video, yman, chat and upload hosts by it ("<base>/builtin/v1/videos",
/// "<base>/yman/v1/videos", "<base>/v1/chat/completions", "<base>/api/1/upload"); any other
/// address there is ignored.
VideoServices current_video_services();

/// Seconds allowed for each exchange; the defaults are the services' rules. Read
/// time-outs count the time without any byte (libcurl's inter-byte rule of the HTTP
/// layer, never a limit on the whole transfer).
struct VideoTimeouts {
  double create_connect = 20, create_read = 180;
  double poll_connect = 20, poll_read = 90;
  double download_connect = 20, download_read = 180;
  double rewrite_connect = 20, rewrite_read = 180;
  double writer_connect = 20, writer_read = 300;
  double upload_connect = 30, upload_read = 180;
};

/// Streams one request (the HTTP layer's `HttpSession::stream`).
using VideoStreamer =
    std::function<HttpResponse(const HttpRequest& request, const HttpStreamSink& sink)>;

/// What the video operations are given besides their arguments.
struct VideoSeams {
  /// The endpoints and keys, asked once at the start of each call (default
  /// `current_video_services`).
  std::function<VideoServices()> services{};
  /// Every wait (default the real clock).
  Clock* clock = nullptr;
  /// Every request (default a session that honours the system's proxy settings).
  VideoStreamer stream{};
  VideoTimeouts timeouts{};
  /// Bytes of a reply read whole, and of a video, beyond which the read is refused.
  std::size_t reply_byte_cap = VIDEO_REPLY_BYTE_CAP;
  std::uint64_t download_byte_cap = VIDEO_DOWNLOAD_BYTE_CAP;
  /// The window's log, for the one line that says a progress line could not be written
  /// (empty: not told).
  std::function<void(const std::string& line)> window_log{};

  VideoServices current_services() const;
  Clock& current_clock() const;
  /// Sends `request` and returns its reply with the whole body; a body over
  /// `reply_byte_cap` fails with Error. Transport errors pass unchanged.
  HttpResponse send(const HttpRequest& request) const;
  /// Streams `request` through `sink`.
  HttpResponse send_streamed(const HttpRequest& request, const HttpStreamSink& sink) const;
};

/// The reply parsed as JSON (`parse_response_json` with `context`, a non-blank `secret` (the
/// request's key) scrubbed from the failure text before its snippet is cut); a reply nested
/// deeper than VIDEO_REPLY_DEPTH_LIMIT fails with "<context>返回内容嵌套过深".
Json parse_video_reply(const HttpResponse& reply, std::string_view context,
                       std::string_view secret = {});

/// The answer text of a chat-completions reply: the first choice's message "content" (a
/// text as it is; a list as the "text" members of its records joined by line feeds), trimmed.
/// Empty when there is none. Throws Error for a first choice that is no record.
std::string chat_answer_text(const Json& reply);

/// The token counts of a chat reply's "usage" for the log line: (input, output), each
/// "prompt_tokens"/"completion_tokens", else "input_tokens"/"output_tokens", else "-".
std::pair<std::string, std::string> chat_token_counts(const Json& reply);

/// `text` with the query and fragment of every http(s) address in it removed, so that a
/// signed address never reaches an error text or a log line.
std::string without_url_queries(std::string_view text);

/// A byte count for a message: "2GB", "8MB" or "64KB" when it is a whole number of them,
/// else "<n>字节".
std::string byte_size_text(std::uint64_t bytes);

/// `task_id` percent-encoded as one path segment (only letters, digits, "-", ".", "_"
/// and "~" stay as they are; "." and ".." are encoded whole).
std::string percent_encode_segment(std::string_view task_id);

}  // namespace velmar
