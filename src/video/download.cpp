/*
 * Finds the address of a video in a service reply and downloads it to disk. Each fetch classifies
 * the reply by its head: a video streams into a temporary file, JSON is collected and searched for
 * a further address, and a text page is cut short and reported as a failure. The outer loop
 * follows JSON replies with a hop limit and a record of the addresses fetched. The temporary file
 * is owned by an object that deletes it on destruction, so an exception at any stage before the
 * final move cleans up after itself.
 */
#include "video/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "records/file_names.h"
#include "video/failures.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

const char* const kCandidates[] = {"data", "result", "output"};
const char* const kAddressKeys[] = {"video_url", "url", "download_url"};

// The keys are tried in order, and one that is missing, not a string or blank falls through to the
// next. A blank "video_url" therefore does not hide a usable "url".
std::string address_in(const Json& candidate) {
  if (!candidate.is_object()) return "";
  for (const char* key : kAddressKeys) {
    const Json* value = find_member(candidate, key);
    if (value != nullptr && value->is_string()) {
      std::string text = strip(value->get<std::string>());
      if (!text.empty()) return text;
    }
  }
  return "";
}

/// The failure text of a reply without a video; `secret` is scrubbed before the cut.
std::string no_video_content(const Json& reply, std::string_view secret) {
  return "视频下载接口未返回视频内容：" + without_url_queries(scrubbed_api_error(reply, secret));
}

/// The key a request carries as "Authorization: Bearer <key>" (the whole value without that
/// scheme), or "" without one.
std::string bearer_key(const HttpHeaders& headers) {
  const std::string value = strip(header_value(headers, "Authorization"));
  constexpr std::string_view scheme = "Bearer ";
  return starts_with(value, scheme) ? strip(value.substr(scheme.size())) : value;
}

bool is_http_address(const std::string& url) {
  const std::string lower = to_lower(url.substr(0, 8));
  return starts_with(lower, "http://") || starts_with(lower, "https://");
}

[[noreturn]] void refuse_address(const std::string& url, std::exception_ptr cause = nullptr) {
  throw VideoFailure(VideoFailureKind::address_refused,
                     "视频地址不受支持（只接受 http/https，带密钥时只接受 https）：" +
                         without_url_queries(url_without_query(url)),
                     std::move(cause));
}

/// A local failure while saving: no new task can cure it.
[[noreturn]] void fail_locally(const std::string& what, const fs::path& path, int error) {
  throw VideoFailure(VideoFailureKind::local_write,
                     what + "：" + display_path_text(path) + "（" + std::strerror(error) + "）");
}

/// A temporary file written from scratch in VIDEO_DOWNLOAD_PIECE pieces, removed unless kept.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {
    ::unlink(path_.c_str());  // a leftover of this thread's earlier attempt
    // O_EXCL with O_NOFOLLOW makes the open fail if something reappears at this path after the
    // unlink, instead of writing into it or through a symbolic link.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) fail_locally("无法创建临时文件", path_, errno);
  }
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  // A copy would close the same descriptor and delete the same path a second time.
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  /// Takes the next bytes of the body; whole pieces go to the file at once.
  void append(std::string_view bytes) {
    // Counts bytes on arrival, including those still waiting in memory, so the size cap and the
    // empty-body check do not depend on what has reached the disk.
    size_ += bytes.size();
    pending_.append(bytes);
    std::string_view rest(pending_);
    while (rest.size() >= VIDEO_DOWNLOAD_PIECE) {
      write(rest.substr(0, VIDEO_DOWNLOAD_PIECE));
      rest.remove_prefix(VIDEO_DOWNLOAD_PIECE);
    }
    // Drops exactly the bytes written above. With a 1 MiB piece, 1.5 MiB pending leads to one
    // write and leaves 0.5 MiB. The erase must follow the loop because `rest` is a view into this
    // buffer.
    pending_.erase(0, pending_.size() - rest.size());
  }
  /// Writes what is left and closes the file.
  void finish() {
    write(pending_);
    pending_.clear();
    const int fd = fd_;
    // Cleared before the close so that the destructor does not close the descriptor again when a
    // failed close throws.
    fd_ = -1;
    if (::close(fd) != 0) fail_locally("写入视频文件失败", path_, errno);
  }
  /// The bytes taken so far.
  std::uint64_t size() const { return size_; }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  void write(std::string_view piece) {
    while (!piece.empty()) {
      // A write may take fewer bytes than offered, so the loop goes on with the remainder, and an
      // interrupted call is repeated.
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        fail_locally("写入视频文件失败", path_, errno);
      }
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  fs::path path_;
  int fd_ = -1;
  std::string pending_;
  std::uint64_t size_ = 0;
  bool kept_ = false;
};

/// The announced body length of a reply, when it is a plain decimal number.
std::optional<std::uint64_t> content_length_of(const HttpResponse& head) {
  const std::string text = strip(head.header("Content-Length"));
  std::uint64_t value = 0;
  // The whole text must be digits that fit 64 bits: "12abc", "-5" and an overflowing number all
  // give nullopt, which later selects the longest deadline.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// What one fetched address gave.
struct Fetched {
  // Tells which of the other two fields is filled: `reply` when true, `saved` when false.
  bool json = false;
  Json reply;
  fs::path saved;
};

enum class BodyKind { video, json, text };

/// Ends the transfer of a text page once its beginning is read.
struct TextPageRead : std::exception {};

/// Creates the folder of the output file (with its parents).
void create_output_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) fail_locally("无法创建输出文件夹", folder, error.value());
}

// Runs one request through two callbacks: the head callback picks the body kind and the deadline,
// and the chunk callback enforces the limits while storing the bytes. What follows the transfer
// depends on that kind. The callbacks capture locals by reference, so they must not outlive this
// call.
Fetched fetch_once(const std::string& url, const HttpHeaders& headers, std::string_view secret,
                   OutputNameLease& lease, const fs::path& target, const VideoSeams& seams,
                   const OutputNameClash& on_clash) {
  if (!is_http_address(url)) refuse_address(url);
  const bool keyed = has_header(headers, "Authorization");
  HttpRequest request{.method = "GET", .url = url, .headers = headers};
  request.connect_timeout = seams.timeouts.download_connect;
  request.read_timeout = seams.timeouts.download_read;
  request.max_redirects = VIDEO_MAX_REDIRECTS;
  // A request carrying a key is held to the stricter redirect rule; one without a key may take
  // other hops.
  request.hops = keyed ? HopRule::secure : HopRule::any;

  Clock& clock = seams.current_clock();
  double started = 0;
  double deadline = VIDEO_DOWNLOAD_MAX_DEADLINE;
  const fs::path& output = target;
  // Stays empty unless the reply is taken for a video, so JSON and text replies create no file.
  // Leaving the function by an exception destroys it and removes the partial download.
  std::optional<PartFile> part;
  BodyKind kind = BodyKind::video;
  std::string collected;
  HttpStreamSink sink;
  sink.on_head = [&](const HttpResponse& head) {
    // The clock starts at the reply's head, so time spent connecting does not count against the
    // deadline.
    started = clock.monotonic();
    deadline = video_download_deadline(content_length_of(head));
    // Must come before the folder and the temporary file are created, so that a reply rejected for
    // its status leaves nothing on disk.
    raise_for_status(head);
    const std::string type = to_lower(head.header("Content-Type"));
    if (contains(type, "application/json")) {
      kind = BodyKind::json;
    } else if (starts_with(strip(type), "text/")) {
      kind = BodyKind::text;
    } else {
      create_output_folder(output.parent_path());
      part.emplace(video_part_path(output));
    }
    return true;
  };
  sink.on_chunk = [&](std::string_view piece) {
    // Evaluated when a piece arrives, so a silent connection is left to the request's read
    // time-out.
    if (clock.monotonic() - started > deadline) {
      throw VideoFailure(VideoFailureKind::overdue,
                         "视频下载超过时限（" + std::to_string(static_cast<long long>(deadline)) +
                             " 秒）：" + url_without_query(url));
    }
    if (kind == BodyKind::video) {
      // Tested before the piece is stored. A body that ends exactly at the cap passes; one byte
      // more stops the download.
      if (part->size() + piece.size() > seams.download_byte_cap) {
        throw VideoFailure(VideoFailureKind::too_large,
                           "视频文件超过" + byte_size_text(seams.download_byte_cap) +
                               "上限，已停止下载：" + url_without_query(url));
      }
      part->append(piece);
      return;
    }
    if (kind == BodyKind::text) {
      // Enough of a text page for the failure text; the rest is not read.
      collected.append(piece.substr(0, 4096));
      throw TextPageRead();
    }
    if (collected.size() + piece.size() > seams.reply_byte_cap) {
      throw Error("视频下载接口回复超过上限：" + url_without_query(url));
    }
    collected.append(piece);
  };

  HttpResponse head;
  try {
    head = seams.send_streamed(request, sink);
  } catch (const HttpTransportError& error) {
    // These two transport failures concern the address itself, so they are turned into the same
    // refusal as a bad starting address, with the original exception kept as the cause. Others
    // pass through unchanged.
    if (error.failure() == HttpFailure::invalid_url ||
        error.failure() == HttpFailure::insecure_hop) {
      refuse_address(error.address().empty() ? url : error.address(), std::current_exception());
    }
    throw;
  } catch (const TextPageRead&) {
    // The page's beginning is in `collected`.
  }
  if (kind == BodyKind::text) {
    // The cut at 4096 bytes can split a multi-byte character, so the text is made valid UTF-8
    // before it goes into a message.
    throw Error("视频下载接口未返回视频内容：" +
                without_url_queries(scrubbed_api_error(utf8_make_valid(collected), secret)));
  }
  if (kind == BodyKind::json) {
    // The body went to the chunk callback, so it is put back into the head for the parser.
    head.body = std::move(collected);
    Fetched fetched;
    fetched.json = true;
    fetched.reply = parse_video_reply(head, "视频下载", secret);
    return fetched;
  }
  // Flushes and closes before the size check and the move, so a late write error surfaces while
  // the file still has its temporary name.
  part->finish();
  if (part->size() == 0) throw Error("视频下载结果为空。");
  Fetched fetched;
  try {
    fetched.saved = move_new_output_file(part->path(), target, lease, on_clash);
  } catch (const Error& error) {
    throw VideoFailure(VideoFailureKind::local_write, error.what(), std::current_exception());
  }
  // Reached once the move has succeeded; from here the destructor must no longer unlink the
  // temporary path.
  part->keep();
  return fetched;
}

}  // namespace

std::string _video_result_url(const Json& payload) {
  if (!payload.is_object()) return "";
  std::string found = address_in(payload);
  if (!found.empty()) return found;
  for (const char* name : kCandidates) {
    const Json* candidate = find_member(payload, name);
    if (candidate != nullptr) found = address_in(*candidate);
    if (!found.empty()) return found;
  }
  // A "data" list is no object, so the loop above finds nothing in it and moves on to "result" and
  // "output". Its items are searched last, and the first one with an address wins.
  const Json* data = find_member(payload, "data");
  if (data != nullptr && data->is_array()) {
    for (const Json& item : *data) {
      found = address_in(item);
      if (!found.empty()) return found;
    }
  }
  return "";
}

fs::path video_part_path(const fs::path& target) {
  // For a target "clip.mp4" and a thread number of 7 this gives "clip.mp4.7.part". Staying in the
  // same folder keeps the later rename within one file system.
  return target.parent_path() / path_from_text(path_text(target.filename()) + "." +
                                               std::to_string(current_thread_ident()) + ".part");
}

double video_download_deadline(std::optional<std::uint64_t> content_length) {
  if (!content_length) return VIDEO_DOWNLOAD_MAX_DEADLINE;
  // At 64 KiB a second, 100 MiB gives 1600 seconds. 10 MiB would give 160 and is raised to 600,
  // while 1 GiB would give 16384 and is lowered to 7200.
  return std::clamp(static_cast<double>(*content_length) / VIDEO_DOWNLOAD_MIN_RATE,
                    VIDEO_DOWNLOAD_MIN_DEADLINE, VIDEO_DOWNLOAD_MAX_DEADLINE);
}

fs::path _download_video_stream(const std::string& url, OutputNameLease& lease,
                                const fs::path& target, const HttpHeaders& headers,
                                const VideoSeams& seams, const OutputNameClash& on_clash) {
  std::set<std::string> fetched_addresses;
  std::string current = url;
  HttpHeaders current_headers = headers;
  // A reply of a later hop may still quote the key of the first request.
  const std::string secret = bearer_key(headers);
  // `hops` counts the JSON replies already followed. With a limit of 3, the replies at 0, 1 and 2
  // may lead on and a fourth one fails, so at most four addresses are fetched.
  for (int hops = 0;; ++hops) {
    fetched_addresses.insert(current);
    Fetched fetched =
        fetch_once(current, current_headers, secret, lease, target, seams, on_clash);
    if (!fetched.json) return fetched.saved;
    const std::string next = _video_result_url(fetched.reply);
    // The set already holds the current address, so a reply that names itself or an earlier
    // address ends here instead of looping.
    if (next.empty() || fetched_addresses.count(next) > 0 || hops >= VIDEO_JSON_HOPS) {
      throw Error(no_video_content(fetched.reply, secret));
    }
    current = next;
    // The caller's headers, including a key, are meant for the first address, so later fetches go
    // out without them and count as unkeyed.
    current_headers.clear();
  }
}

}  // namespace velmar
