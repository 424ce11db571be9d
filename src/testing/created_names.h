#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmar {

/// The names of the entries created directly in `folder` while `action` runs, in order,
/// taken from the kernel's change notices (inotify), so that even a temporary file that
/// lives for microseconds is seen. Throws std::system_error when the folder cannot be
/// watched; an exception of `action` passes through.
std::vector<std::string> names_created_during(const std::filesystem::path& folder,
                                              const std::function<void()>& action);

/// The names of the entries directly in `folder`, sorted.
std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder);

}  // namespace velmar
