#pragma once

// The address of a finished video in a service reply, and the streamed download of a
// video into its output file: the body goes in 1 MiB pieces to a temporary file of its own
// beside the target ("<name>.<thread id>.part"), which becomes the output file only when it
// is complete and not empty, by a rename that never replaces an existing file. A JSON reply
// that names a further address is followed (at most VIDEO_JSON_HOPS times, never back to
// an address already fetched).
// Thread rule: runs on the calling worker thread and blocks it; shares no state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/http.h"
#include "base/json.h"
#include "records/reserved_output_names.h"
#include "video/services.h"

namespace velmar {

/// JSON replies followed from one download before it gives up.
inline constexpr int VIDEO_JSON_HOPS = 3;
/// Redirects followed by one request.
inline constexpr int VIDEO_MAX_REDIRECTS = 10;
/// Bytes written to the temporary file at a time.
inline constexpr std::size_t VIDEO_DOWNLOAD_PIECE = 1024 * 1024;
/// The slowest rate (bytes a second) at which a download may take its whole body, and the
/// bounds of the deadline that follows from it, in seconds.
inline constexpr double VIDEO_DOWNLOAD_MIN_RATE = 64 * 1024;
inline constexpr double VIDEO_DOWNLOAD_MIN_DEADLINE = 10 * 60;
inline constexpr double VIDEO_DOWNLOAD_MAX_DEADLINE = 2 * 60 * 60;

/// Seconds one fetch may take from the first byte of its reply: the announced length at
/// VIDEO_DOWNLOAD_MIN_RATE, kept between VIDEO_DOWNLOAD_MIN_DEADLINE and
/// VIDEO_DOWNLOAD_MAX_DEADLINE; the longest without an announced length.
double video_download_deadline(std::optional<std::uint64_t> content_length);

/// The first non-blank text (trimmed) under "video_url", "url" or "download_url" of the
/// reply, then of its "data", "result" and "output" records, then of each record of a
/// "data" list; "" when there is none or `payload` is no record. Never fails.
std::string _video_result_url(const Json& payload);

/// Downloads `url` into the file `target` (a name reserved through `lease`) and returns the
/// path it was saved under (`target`, or the next free name, reserved through `lease` in its
/// place, when a file of that name appeared meanwhile, which `on_clash` is told). `headers` go to
/// the first address only; a key in them goes only over https (or to this machine) and never to
/// another origin on a redirect. No stop request ends it (the video has been paid for); each
/// fetch must end within `video_download_deadline` of its reply's first byte instead (measured
/// on the seams' clock whenever a piece of the body arrives). Fails with:
/// - VideoFailure (address_refused) for an address or redirect that is not http(s), or a
///   keyed hop that is not https; VideoFailure (too_large) beyond the seams' download cap;
///   VideoFailure (local_write) when the output folder, the temporary file or the final rename
///   fails on this machine; VideoFailure (overdue) "视频下载超过时限（<n> 秒）：<address>" past
///   the deadline;
/// - the HTTP layer's transport error (connection, inter-byte time-out, too many redirects)
///   or its status error for 400 to 599;
/// - "视频下载接口未返回视频内容：<reply>" for a JSON reply without a new address (or
///   after VIDEO_JSON_HOPS of them) and for a text reply ("text/…");
/// - "视频下载结果为空。" for an empty body.
/// Addresses in failure texts lose their query and fragment, and the key of an
/// "Authorization: Bearer" header is scrubbed from a reply's text before it is cut. A failed
/// download leaves no temporary file and never touches an existing file of the target's name.
std::filesystem::path _download_video_stream(const std::string& url, OutputNameLease& lease,
                                             const std::filesystem::path& target,
                                             const HttpHeaders& headers = {},
                                             const VideoSeams& seams = {},
                                             const OutputNameClash& on_clash = {});

/// The temporary file of a download into `target` on the calling thread:
/// "<target name>.<thread id>.part" beside it.
std::filesystem::path video_part_path(const std::filesystem::path& target);

}  // namespace velmar
