#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tk/photo.h"
#include "tk/widget.h"

namespace velmar {

/// What the media preview reads of one preview card.
struct MediaCardFacts {
  std::filesystem::path path;
  std::int64_t number = 0;
  bool is_video = false;
};

/// The files the media preview steps through and where `file` stands among them.
struct MediaSequence {
  std::vector<std::filesystem::path> paths;
  std::size_t index = 0;
};

/// The cards of the same kind as `file` (video or picture), ordered by number (cards
/// without a path skipped); `file` is added at the end when no card holds it.
MediaSequence media_sequence(const std::vector<MediaCardFacts>& cards,
                             const std::filesystem::path& file);

/// The files of `shown` (a page's tiles in the order the page shows them) of the same
/// kind as `file`, in that order; `file` is added at the end when `shown` lacks it.
MediaSequence media_sequence_as_shown(const std::vector<std::filesystem::path>& shown,
                                      const std::filesystem::path& file);

/// Whether a file may go to the desktop's opener from the media preview: an absolute
/// path of a regular file (no link) with a video suffix.
bool media_open_allowed(const std::filesystem::path& file);

/// The media preview window: a dark canvas showing one picture fitted to it, or the
/// video tile with a button that opens the video in the desktop's program, and the
/// buttons "◀ 上一个" and "下一个 ▶" (disabled at the ends of the sequence). Closing the
/// window deletes the photo it shows.
class MediaPreviewWindow : public tk::Toplevel {
 public:
  /// What the window needs from the program.
  struct Hooks {
    /// Shows an error box "预览失败" with the text over the main window.
    std::function<void(const std::string&)> report_error;
    /// Opens a file in the desktop's program.
    std::function<bool(const std::filesystem::path&)> open_file;
  };

  MediaPreviewWindow(tk::Widget& parent, MediaSequence sequence, Hooks hooks);

  /// Shows the file at `index` of the sequence; throws when a picture cannot be read.
  void show(std::size_t index);
  /// Steps by `offset` within the sequence; an error is reported, not thrown.
  void step(int offset);
  /// Hands the shown video to the opener (only allowed files).
  void open_video();

  const MediaSequence& sequence() const { return sequence_; }
  std::size_t index() const { return sequence_.index; }

  tk::Canvas canvas;
  tk::TtkFrame controls;
  tk::TtkButton previous_btn;
  tk::TtkButton next_btn;
  tk::TtkButton open_btn;

 private:
  /// Fits the shown picture anew when the canvas has a size other than the one it was
  /// fitted to; a picture that can no longer be read stays as it is.
  void refit();

  MediaSequence sequence_;
  Hooks hooks_;
  std::optional<tk::PhotoImage> photo_;
  /// The canvas size the shown picture was fitted to.
  int fitted_width_ = 0;
  int fitted_height_ = 0;
  /// The pending refit after a change of the canvas size, if any.
  std::optional<tk::TimerId> refit_timer_;
};

}  // namespace velmar
