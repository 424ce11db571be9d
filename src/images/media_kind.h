#pragma once
// Which files the program treats as videos rather than pictures, by their name alone: the
// result previews, the galleries and the media preview show a video's stand-in instead of
// decoding it.

#include <filesystem>

namespace velmar {

/// Whether the file counts as a video: its suffix, lower-cased, is ".mp4", ".mov",
/// ".m4v" or ".webm".
bool is_video_path(const std::filesystem::path& path);

}  // namespace velmar
