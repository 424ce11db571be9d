#pragma once

// The request file of an OpenAI-style submission while its lines are built: each line goes to
// disk as soon as it is made, into a hidden file of the job folder, so a run of thousands of
// tasks with large reference images never holds its whole request file in memory. Once the
// job name is known the file takes its name ("<job>_input.jsonl", replacing an older file of
// that name); a run that ends before (stop, a failure) removes it again, and the job folder
// too when it made that folder and nothing else is in it.
//
// One worker thread.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmar::batch {

class PendingRequestFile {
 public:
  /// A request file for the job folder `jobs_folder`; nothing is created yet.
  explicit PendingRequestFile(std::filesystem::path jobs_folder);
  /// Removes the hidden file unless it was kept.
  ~PendingRequestFile();
  PendingRequestFile(const PendingRequestFile&) = delete;
  PendingRequestFile& operator=(const PendingRequestFile&) = delete;

  /// Writes `line` at the end; the first line creates the job folder and the hidden file.
  /// Throws Error when the folder or the file cannot be made or written.
  void append(std::string_view line);
  /// The number of lines written.
  std::size_t lines() const { return lines_; }
  /// Closes the file and gives it the name `path` in the job folder. Throws Error.
  void keep_as(const std::filesystem::path& path);

 private:
  void open();
  void abandon() noexcept;

  std::filesystem::path folder_;
  std::filesystem::path temporary_;
  bool made_folder_ = false;
  int fd_ = -1;
  std::size_t lines_ = 0;
};

}  // namespace velmar::batch
