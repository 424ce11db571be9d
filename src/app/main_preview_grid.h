#pragma once

// The rules of the rolling preview grid that need no window: which files are videos,
// which card a new preview fills, how many columns fit, and where the view goes.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace velmar {

/// The largest thumbnail of a card.
inline constexpr int kPreviewThumbWidth = 145;
inline constexpr int kPreviewThumbHeight = 135;

/// Whether the file counts as a video: its suffix, lower-cased, is ".mp4", ".mov",
/// ".m4v" or ".webm".
bool is_video_path(const std::filesystem::path& path);

/// The card a new preview fills: a new one at the end (`cards`) while fewer than `limit`
/// exist, else the oldest (0).
std::size_t preview_slot(std::size_t cards, std::int64_t limit);

/// The columns that fit `width`: cards take the widest card frame plus their 10 pixels of
/// outer spacing, at least 165 pixels; at least one column.
int preview_columns(int width, int widest_card);

/// The fraction of the scroll region to show at the top so that the card at `slot` of
/// `count` cards in `columns` columns is in view: 0 for a single row.
double preview_scroll_fraction(std::size_t count, int columns, std::size_t slot);

/// Whether the scroll bar shows: the content more than 3 pixels taller than the view.
bool preview_scroll_needed(int content_height, int view_height);

}  // namespace velmar
