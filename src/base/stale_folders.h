#pragma once

// The system's temporary folder, and the sweep of working folders that a run ended mid-way (the process killed, the window
// closed) leaves behind in a temporary folder.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmar {

/// The system's temporary folder, where working folders are made: TMPDIR, else /tmp.
std::filesystem::path temporary_folder();

/// Removes, each with everything in it, the folders directly under `parent` (the system's
/// temporary folder, TMPDIR else /tmp, when empty) whose name begins with `prefix`, that this
/// user owns and in which nothing changed for `max_age`: neither the folder's own modification
/// time nor that of an entry directly in it is more recent. No link is followed: each entry is
/// opened as a folder without following a link and judged through that open folder, and links
/// inside are removed as links. A link of such a name, a plain file, a folder of another user
/// and a folder still in use stay; an empty `prefix` removes nothing. Returns how many folders
/// were removed; failures are ignored, never throws. Any thread.
std::size_t remove_stale_folders(const std::filesystem::path& parent, std::string_view prefix,
                                 std::chrono::seconds max_age);

}  // namespace velmar
