#pragma once

// The separate text-to-image window "文生图模式": prompts one per line, the output folder and
// the generation choices, a run against the built-in image service in rounds (start and
// stop), a progress bar and status line, and a strip of thumbnails of the saved images. The
// thumbnails are decoded on the host's thumbnail worker; their finished pixels come back
// through the window's road and become cards in the order the images were saved.
// Every window call of a run's worker (started through the state's run owner, which counts
// it) goes through the window's road onto the host's UI queue: a call after the window is
// destroyed still runs and fails there (its failure reaches the main window's log), and one
// after the state is gone is reported lost; it never touches freed memory.
// Thread rule: built and used on the event-loop thread; the run's worker and its pool never
// touch a widget.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/task_threads.h"
#include "images/thumbnail_order.h"
#include "images/thumbnail_worker.h"
#include "records/reserved_output_names.h"
#include "separate_window/window_frame.h"
#include "text_to_image/host.h"
#include "tk/photo.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar {

/// The window's title, size and smallest size.
inline constexpr WindowFrame TEXT_TO_IMAGE_FRAME{"文生图模式", "1280x860", 1080, 720};

/// Everything the window's callbacks and its runs share. Owned by whoever opened the window;
/// callbacks and workers hold it weakly. The connection values are plain members: the key
/// never reaches a Tcl variable.
struct TextToImageWindowState {
  /// A preview asked of the thumbnail worker: the card it becomes once its pixels are back.
  struct PreviewRequest {
    std::filesystem::path path;
    /// The image's number (from 1): its cell in the strip.
    long long index = 0;
    /// `status_writes` when it was asked for: a failure that comes back after a later status
    /// text leaves that text standing, as the failure line would have been replaced by it.
    std::uint64_t status_writes = 0;
  };

  explicit TextToImageWindowState(TextToImageHost host_in);
  /// Closes the road first (a thumbnail that finishes later is dropped on it), then cancels
  /// the previews still queued on the worker.
  ~TextToImageWindowState();
  TextToImageWindowState(const TextToImageWindowState&) = delete;
  TextToImageWindowState& operator=(const TextToImageWindowState&) = delete;

  TextToImageHost host;
  std::unique_ptr<tk::Toplevel> win;
  /// The stop event of the latest run started here (none before the first).
  std::shared_ptr<StopEvent> active_stop_event;
  /// The owner of the window's run threads: it counts them and lets a caller wait for their
  /// end. Nothing waits for them at the close or at the state's end (a run ends its round on
  /// its own); its posts for this state go through `road`, which drops them then.
  TaskThreads runs;
  std::vector<tk::PhotoImage> preview_refs;
  /// Decodes the previews: the host's worker, or one of the window's own when it gave none.
  std::shared_ptr<ThumbnailWorker> thumbnails;
  /// The previews asked for and not yet shown, in the order they were asked for.
  ThumbnailOrder<PreviewRequest> previews_under_way;
  /// Raised by every status text but a preview's failure (see `set_status`).
  std::uint64_t status_writes = 0;

  std::string provider, api_key, model, base_url;
  Json popup_base_urls = Json::object();
  Json popup_models = Json::object();
  std::string current_popup_provider;

  std::unique_ptr<tk::StringVar> output_dir_var, prompt_count_var, ratio_var, level_var, pixel_var,
      quality_var, format_var, background_var, concurrency_var, detected_var, status_var;

  tk::Text* prompt_text = nullptr;
  tk::Combobox* ratio_box = nullptr;
  tk::Combobox* level_box = nullptr;
  tk::Combobox* popup_format_box = nullptr;
  tk::Labelframe* preview_box = nullptr;
  tk::Progressbar* progress = nullptr;
  tk::Canvas* canvas = nullptr;
  tk::TtkFrame* preview_frame = nullptr;
  int canvas_window = 0;
  tk::TtkButton* start_btn = nullptr;
  tk::TtkButton* stop_btn = nullptr;
  /// The cards of the current run's previews.
  std::vector<std::unique_ptr<tk::TtkFrame>> cards;
  /// The window's road onto the application's queue, made with the window. Declared last,
  /// so it closes first as the state ends: the run's posts for this state are reported as
  /// lost from then on, and the posted calls may hold the state by address.
  std::unique_ptr<tk::UiRoad> road;
};

/// Builds a new window (an open one is not looked for) and returns its state.
std::shared_ptr<TextToImageWindowState> open_text_to_image_window(TextToImageHost host);

/// The non-blank lines of the prompt box, trimmed, in order.
std::vector<std::string> parsed_prompts(TextToImageWindowState& state);
/// "已识别 <n> 条提示词"; with `sync_count` and n >= 1 the image count becomes n.
void update_detected(TextToImageWindowState& state, bool sync_count = true);
/// The pixel text of the chosen ratio and level.
void update_size(TextToImageWindowState& state);
/// A transparent background sets "png" and disables the format box; otherwise the box is
/// a read-only choice again.
void update_popup_background(TextToImageWindowState& state);
/// Switches the connection values to the provider the state names (bound to nothing).
void update_provider(TextToImageWindowState& state, const std::string& provider);
/// Writes the window's `TextToImageSettings` into "settings.json" and the application's
/// record. Throws on failure.
void save_text_to_image_settings(TextToImageWindowState& state);
/// The start button: checks, plans, saves and starts the run's worker.
void start_generation(const std::shared_ptr<TextToImageWindowState>& state);
/// The stop button.
void request_stop(TextToImageWindowState& state);
/// The close request: stops the run and saves; destroys the window only when the save
/// succeeded (a failure shows "保存失败" and keeps the window open with what was typed).
void close_window(TextToImageWindowState& state);
/// Shows `text` in the status line.
void set_status(TextToImageWindowState& state, const std::string& text);
/// Asks for the card of image `index` (from 1) saved at `path`: its thumbnail is decoded on the
/// worker, and the card is made once its pixels are back and every earlier preview has been
/// shown. A failure shows "预览失败：<error>" in the status line then, unless a later status text
/// has been shown since the request. Nothing is asked once the window is destroyed.
void add_preview(TextToImageWindowState& state, const std::filesystem::path& path, long long index);
/// The thumbnail of a preview request is back: its request is finished, and the previews that
/// are ready are shown in request order. A result of a cleared request, or one that comes after
/// the window was destroyed, does nothing.
void preview_landed(TextToImageWindowState& state, ThumbnailResult result);
/// Forgets the previews under way (cancelling those still queued on the worker); their late
/// results do nothing.
void drop_previews(TextToImageWindowState& state);
/// Scrolls the strip one unit up for `delta` > 0, else down.
void scroll_preview(TextToImageWindowState& state, int delta);

}  // namespace velmar
