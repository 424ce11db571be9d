#pragma once

// What every fuzz target shares: the input as text, a private scratch folder for the
// readers that take a file, and the stop for a broken promise. A target calls only the
// public functions of the library it reads with and checks what their comments promise;
// anything else that escapes (another exception, a sanitizer report) is a finding.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmar::fuzz {

/// The fuzzer's input as bytes of text.
inline std::string_view input_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Stops the run with `what` when a promise of the code under test is broken, so that
/// the fuzzer keeps the input that broke it.
[[noreturn]] inline void broken_promise(std::string_view what) {
  std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

/// Checks `condition`; see `broken_promise`.
inline void expect(bool condition, std::string_view what) {
  if (!condition) broken_promise(what);
}

/// Removes the scratch folder (at the end of the process).
inline void remove_scratch_dir();

/// A private folder for this process, made at the first call under the system's
/// temporary folder and removed when the process ends normally.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmar_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) broken_promise("no scratch folder");
    return std::filesystem::path(pattern);
  }();
  // Registered after the folder's own destruction, so it runs before it.
  [[maybe_unused]] static const bool removed_at_exit = (std::atexit(remove_scratch_dir), true);
  return dir;
}

inline void remove_scratch_dir() {
  std::error_code error;
  std::filesystem::remove_all(scratch_dir(), error);
}

/// Empties `folder` (made when missing), so that each input starts from the same files.
inline void reset_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  if (error) broken_promise("cannot make " + folder.string());
}

}  // namespace velmar::fuzz
