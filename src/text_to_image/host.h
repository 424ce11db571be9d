#pragma once

// What the separate text-to-image window needs of the main window, handed in by whoever
// opens it (the application object implements it in src/app): the parent window, the UI
// queue, the in-memory settings record, the main window's current choices, the theme, the
// dialogs, the thumbnail worker of the previews and the seams of a run (clock, image
// generator).
// Thread rule: `queue_ui` from any thread; everything else on the event-loop thread.

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "image_client/image_client.h"
#include "images/thumbnail_worker.h"
#include "settings/settings_member.h"
#include "text_to_image_logic/single_image.h"
#include "text_to_image_logic/text_to_image_settings.h"
#include "tk/dialogs.h"
#include "tk/ui_queue.h"
#include "tk/widget.h"

namespace velmar {

/// See the file comment. Every member must be set (the generator has a default; without a
/// thumbnail worker the window makes one of its own).
struct TextToImageHost {
  /// The main window: the parent of the new Toplevel.
  tk::Widget* main_window = nullptr;
  /// The road onto the application's UI queue (its calls run later on the event loop; a
  /// call that throws is reported in the main window's log). Any thread.
  tk::UiPoster ui_poster;
  /// The application's settings record in memory: read at the build; the window's saves
  /// replace its member "text_to_image".
  SettingsMemberAccess settings;
  /// The main window's current choices (output folder, ratio, level, quality, format,
  /// background, concurrency, per-provider base URLs).
  std::function<TextToImageMainChoices()> main_choices;
  /// "dark" or "light".
  std::function<std::string()> ui_theme;
  tk::Dialogs* dialogs = &tk::dialogs();
  /// Decodes the preview strip's thumbnails on its own threads (and keeps them in its cache);
  /// the main window's worker. Any thread.
  std::shared_ptr<ThumbnailWorker> thumbnails = {};
  /// The clock of the run's waits.
  Clock* clock = &real_clock();
  /// Makes the run's one image generator from its client arguments.
  std::function<TextImageGenerator(const ImageClientSettings&)> make_generator =
      make_client_text_generator;
};

}  // namespace velmar
