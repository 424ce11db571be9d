/*
 * Collects request lines in a hidden temporary file that gets its real name only when complete.
 * The first append creates the file, keep_as closes and renames it, and abandon, which the
 * destructor also calls, removes whatever was not kept.
 */
#include "batch_mode/request_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "batch_mode/job_files.h"

namespace velmar::batch {

namespace fs = std::filesystem;

namespace {

/// Hidden names tried before the file cannot be made.
constexpr int NAME_ATTEMPTS = 100;

std::string random_hex() {
  static thread_local std::mt19937_64 generator(std::random_device{}());
  static constexpr char HEX[] = "0123456789abcdef";
  std::uint64_t value = generator();
  std::string text;
  for (int i = 0; i < 16; ++i, value >>= 4) text.push_back(HEX[value & 0x0F]);
  return text;
}

[[noreturn]] void write_failed(const fs::path& path, int code) {
  throw Error("无法写入文件：" + display_path_text(path) + "（" + std::strerror(code) + "）");
}

}  // namespace

PendingRequestFile::PendingRequestFile(fs::path jobs_folder) : folder_(std::move(jobs_folder)) {}

PendingRequestFile::~PendingRequestFile() { abandon(); }

void PendingRequestFile::open() {
  std::error_code error;
  // Must be read before make_folder; afterwards the folder always exists and abandon could not
  // tell whether this object made it.
  made_folder_ = !fs::exists(folder_, error);
  make_folder(folder_);
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const fs::path candidate = folder_ / (".request_" + random_hex() + ".partial");
    // O_EXCL makes an existing name fail with EEXIST, so another file is never overwritten and the
    // loop draws a new name.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ >= 0) {
      temporary_ = candidate;
      return;
    }
    if (errno != EEXIST) write_failed(candidate, errno);
  }
  write_failed(folder_, EEXIST);
}

void PendingRequestFile::append(std::string_view line) {
  if (fd_ < 0) open();
  while (!line.empty()) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) write_failed(temporary_, errno);
    // A write may take only part of the line; the loop goes on with the rest.
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  ++lines_;
}

void PendingRequestFile::keep_as(const fs::path& path) {
  if (fd_ < 0) open();
  // Given up before close, so abandon cannot close the same descriptor again if close reports an
  // error.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) write_failed(temporary_, errno);
  if (::rename(temporary_.c_str(), path.c_str()) != 0) write_failed(path, errno);
  // Cleared only after the rename; when that fails, abandon still removes the temporary file.
  temporary_.clear();
  made_folder_ = false;
}

void PendingRequestFile::abandon() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  std::error_code error;
  if (!temporary_.empty()) fs::remove(temporary_, error);
  // Only an empty folder goes: remove() refuses one that holds anything.
  if (made_folder_) fs::remove(folder_, error);
}

}  // namespace velmar::batch
