#pragma once

// The rolling preview grid of the main window's result area (`MainPreviewGrid`: its cards,
// their thumbnails and numbers, its columns and scrolling), and the rules of it that need no
// window: which files are videos, which card a new preview fills, how many columns fit, and
// where the view goes. A preview's picture is decoded by the thumbnail worker on its own
// threads; the finished pixels come back through the UI queue and the event loop only makes
// the photo and the card, in the order the previews were requested. Event-loop thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "images/media_kind.h"
#include "images/thumbnail_order.h"
#include "images/thumbnail_worker.h"
#include "main_window/result_preview_area.h"
#include "tk/event.h"
#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/ui_queue.h"

namespace velmar {

/// The largest thumbnail of a card.
inline constexpr int kPreviewThumbWidth = 145;
inline constexpr int kPreviewThumbHeight = 135;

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

  /// A grid over `area` whose pictures `thumbnails` decodes; the finished pixels come back
  /// through `ui` (a road of the grid's own, closed when the grid ends, so a decode that
  /// finishes later is dropped).
  MainPreviewGrid(tk::Interp& interp, ResultPreviewArea& area, Hooks hooks,
                  std::shared_ptr<ThumbnailWorker> thumbnails, const tk::UiPoster& ui);
  /// Closes the grid's road and drops its requests not yet started.
  ~MainPreviewGrid();
  MainPreviewGrid(const MainPreviewGrid&) = delete;
  MainPreviewGrid& operator=(const MainPreviewGrid&) = delete;

  /// The bindings of the preview area (made once, with the main window).
  void bind_area();
  /// Requests the saved file at `path` as the newest card: raises the total and the
  /// revision at once, and the request's number is the new total. A picture is decoded on
  /// the worker (a video gets its drawn tile without reading the file); its card is made
  /// (or the oldest card refilled once `limit()` exist) when its pixels are back and every
  /// earlier request has been shown. A file that cannot be shown logs
  /// "添加预览失败：<reason>" in its turn and uses up its number.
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
  /// The requests whose card is not made yet (decoding, or waiting for an earlier one).
  std::size_t pending() const { return pending_.size(); }
  /// The previews added since the last clear (a failed one counts).
  std::int64_t total() const { return total_; }
  /// Raised by every addition and clear.
  std::int64_t revision() const { return revision_; }
  /// The most cards shown at once.
  std::int64_t limit() const { return limit_; }
  /// The column count of the last reflow that found a card; readers take 1 while absent.
  std::optional<int> columns() const { return columns_; }

 private:
  /// What a request's card needs besides its pixels.
  struct PreviewItem {
    std::filesystem::path path = {};
    std::int64_t number = 0;
    bool is_video = false;
  };
  using Pending = ThumbnailOrder<PreviewItem>::Entry;
  /// A decode has finished: its request is done; the ready ones are shown.
  void landed(ThumbnailResult result);
  /// Shows the requests at the front that are done, in request order.
  void show_ready();
  /// Makes or refills the card of one finished request; a failure logs its line.
  void show(const Pending& preview);

  tk::Interp& interp_;
  ResultPreviewArea& area_;
  Hooks hooks_;
  std::shared_ptr<ThumbnailWorker> thumbnails_;
  tk::UiRoad road_;
  /// The requests not yet shown, in request order.
  ThumbnailOrder<PreviewItem> pending_;
  std::vector<tk::PhotoImage> refs_;
  std::vector<std::filesystem::path> paths_;
  std::vector<std::unique_ptr<PreviewCard>> cards_;
  std::int64_t total_ = 0;
  std::int64_t revision_ = 0;
  std::int64_t limit_ = 100;
  std::optional<int> columns_;
};

}  // namespace velmar
