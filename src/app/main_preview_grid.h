#pragma once

// The rolling preview grid of the main window's result area (`MainPreviewGrid`: its cards,
// their thumbnails and numbers, its columns and scrolling), and the rules of it that need no
// window: which files are videos, which card a new preview fills, how many columns fit, and
// where the view goes. Event-loop thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "main_window/result_preview_area.h"
#include "tk/event.h"
#include "tk/interp.h"
#include "tk/photo.h"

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

/// The preview grid: owns the cards shown in the result area's inner frame, the newest last.
class MainPreviewGrid {
 public:
  /// What the grid asks of the window around it.
  struct Hooks {
    /// Opens the media preview on a card's file (a click on its thumbnail).
    std::function<void(const std::filesystem::path&)> open_preview;
    /// Puts a line into the window's log.
    std::function<void(std::string_view)> log;
  };

  MainPreviewGrid(tk::Interp& interp, ResultPreviewArea& area, Hooks hooks);

  /// The bindings of the preview area (made once, with the main window).
  void bind_area();
  /// Adds the saved file at `path` as the newest card (the oldest card refilled once
  /// `limit()` exist). Raises the total and the revision first; a file that cannot be
  /// shown logs "添加预览失败：<reason>" and uses up its number.
  void add(const std::filesystem::path& path);
  /// Re-places every card for `width` (none: the canvas's width); no card changes nothing.
  void reflow(std::optional<int> width = std::nullopt);
  /// The scroll region, and the scroll bar shown only while the cards are more than
  /// 3 pixels taller than the view.
  void update_scroll();
  /// Scrolls the grid 3 units against the wheel's direction and ends the event.
  tk::EventResult scroll(const tk::Event& event);
  /// The inner frame spans the canvas's new width, then the cards reflow.
  void resize(const tk::Event& event);
  /// Removes every card; the next preview is number 1 again.
  void clear();

  /// The cards' thumbnails, files and cards, in card order.
  const std::vector<tk::PhotoImage>& refs() const { return refs_; }
  const std::vector<std::filesystem::path>& paths() const { return paths_; }
  const std::vector<std::unique_ptr<PreviewCard>>& cards() const { return cards_; }
  /// The previews added since the last clear (a failed one counts).
  std::int64_t total() const { return total_; }
  /// Raised by every addition and clear.
  std::int64_t revision() const { return revision_; }
  /// The most cards shown at once.
  std::int64_t limit() const { return limit_; }
  /// The column count of the last reflow that found a card; readers take 1 while absent.
  std::optional<int> columns() const { return columns_; }

 private:
  tk::Interp& interp_;
  ResultPreviewArea& area_;
  Hooks hooks_;
  std::vector<tk::PhotoImage> refs_;
  std::vector<std::filesystem::path> paths_;
  std::vector<std::unique_ptr<PreviewCard>> cards_;
  std::int64_t total_ = 0;
  std::int64_t revision_ = 0;
  std::int64_t limit_ = 100;
  std::optional<int> columns_;
};

}  // namespace velmar
