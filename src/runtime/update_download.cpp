#include "runtime/update_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include "base/errors.h"
#include "base/hash.h"
#include "base/http.h"
#include "base/json.h"
#include "base/text.h"
#include "base/values.h"
#include "runtime/runtime_seams.h"

namespace velmar {
namespace {

/// The destination file, open for writing until it ends.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail("无法创建更新包文件 ");
  }
  ~OutputFile() { close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) fail("无法写入更新包文件 ");
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void close() {
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) {
      fd_ = -1;
      fail("无法写入更新包文件 ");
    }
    fd_ = -1;
  }

 private:
  [[noreturn]] void fail(const char* what) {
    throw Error(what + path_.string() + "：" + std::strerror(errno));
  }

  std::filesystem::path path_;
  int fd_ = -1;
};

/// The announced body size: 0 for a missing or empty header. Throws Error when the header is
/// no whole number.
std::uint64_t announced_size(const HttpResponse& head) {
  const std::string text = head.header("Content-Length");
  if (strip(text).empty()) return 0;
  const std::optional<std::int64_t> size = try_to_int(Json(text));
  if (!size) throw Error("更新包大小无效：" + text);
  return *size > 0 ? static_cast<std::uint64_t>(*size) : 0;
}

/// A body refused for its size: the partial file goes with it.
class RefusedBody : public Error {
 public:
  explicit RefusedBody(std::string_view text) : Error(std::string(text)) {}
};

/// The streamed body going to the destination file.
struct DownloadSink {
  const std::filesystem::path& destination;
  const UpdateProgress& progress;
  std::uint64_t cap = PACKAGE_BYTE_CAP;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  std::optional<OutputFile> file;

  bool on_head(const HttpResponse& head) {
    // An error reply ends the transfer here: nothing is read or written for its body.
    raise_for_status(head);
    total = announced_size(head);
    if (total > cap) throw RefusedBody(OVERSIZED_DOWNLOAD_TEXT);
    file.emplace(destination);
    return true;
  }

  void on_chunk(std::string_view piece) {
    // Checked before the piece is written: the file never holds more than allowed.
    if (total != 0 && piece.size() > total - received) {
      throw RefusedBody(LONGER_THAN_ANNOUNCED_TEXT);
    }
    if (piece.size() > cap - received) throw RefusedBody(OVERSIZED_DOWNLOAD_TEXT);
    file->write(piece);
    received += piece.size();
    if (progress) {
      progress(download_progress_value(received, total), download_progress_text(received));
    }
  }
};

}  // namespace

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string download_progress_text(std::uint64_t received) {
  return "正在下载入口更新：" +
         format_fixed(static_cast<double>(received) / static_cast<double>(DOWNLOAD_CHUNK_BYTES),
                      1) +
         " MB";
}

int download_progress_value(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 25;
  // Whole numbers throughout: the quotient's whole part is exact for any size.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(received) * 90u / total;
  return scaled >= 90 ? 90 : static_cast<int>(scaled);
}

void _download(const std::string& url, const std::filesystem::path& destination,
               const std::string& expected_sha256, const UpdateProgress& progress,
               std::uint64_t byte_cap) {
  const RuntimeSeams seams = runtime_seams();
  const HttpRequest request{
      .method = "GET",
      .url = url,
      // The bytes on the wire are the package: a small compressed reply never inflates
      // into gigabytes on disk, and its "Content-Length" bounds what is written.
      .headers = {{"Accept-Encoding", "identity"}},
      .connect_timeout = seams.connect_timeout.value_or(10),
      .read_timeout = seams.read_timeout.value_or(300),
      .hops = HopRule::secure,
  };
  DownloadSink body{
      .destination = destination, .progress = progress, .cap = byte_cap, .file = std::nullopt};
  HttpStreamSink sink{
      .on_head = [&](const HttpResponse& head) { return body.on_head(head); },
      .on_chunk = [&](std::string_view piece) { body.on_chunk(piece); },
      .chunk_size = DOWNLOAD_CHUNK_BYTES,
  };
  HttpResponse response;
  try {
    response = system_session().stream(request, sink);
  } catch (const HttpTransportError& error) {
    if (error.failure() != HttpFailure::insecure_hop) throw;
    throw Error(std::string(INSECURE_PACKAGE_URL_TEXT) + error.address(), std::current_exception());
  } catch (const RefusedBody&) {
    if (body.file) {
      body.file.reset();
      std::error_code ignored;
      std::filesystem::remove(destination, ignored);
    }
    throw;
  }
  raise_for_status(response);
  if (!body.file) body.file.emplace(destination);  // an empty body is an empty file
  body.file->close();

  if (expected_sha256.empty()) return;
  if (_sha256(destination) != to_lower(expected_sha256)) {
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
    throw Error(std::string(SHA256_MISMATCH_TEXT));
  }
}

std::string _sha256(const std::filesystem::path& path) { return sha256_file_hex(path); }

}  // namespace velmar
