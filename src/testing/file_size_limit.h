#pragma once
// A file-size limit for the whole test process, so that a write is cut short the way a full
// disk cuts it (EFBIG after the first bytes, not a signal).

#include <sys/resource.h>

#include <csignal>

namespace velmar {

/// Holds the process's file-size limit at `bytes` until it goes out of scope; SIGXFSZ is
/// ignored meanwhile, so a write past the limit fails with EFBIG. Only for tests whose
/// other threads write nothing while it is held.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace velmar
