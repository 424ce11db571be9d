#pragma once

// What the title writer page takes of the application, as an interface of its own, so
// that the page stands alone in tests: the title keys (read at each run start, so rotated
// keys are used), the road from worker threads to the event loop, the dialogs and the
// theme name. All of it is used on the event-loop thread except the queue, which any
// thread may push to.

#include <filesystem>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/http.h"
#include "platform/user_dirs.h"
#include "runs/worker_slot.h"
#include "titles/title_request.h"
#include "tk/dialogs.h"
#include "tk/ui_queue.h"

namespace velmar {

/// The application as the title writer page sees it.
class TitleWriterApp {
 public:
  virtual ~TitleWriterApp() = default;
  /// The title service keys under "openai" and "volcengine" as the application holds them
  /// now (TITLE_OPENAI_API_KEY, TITLE_VOLCENGINE_API_KEY; "" for a missing one).
  virtual titles::TitleKeys title_keys() = 0;
  /// The queue the window's pump drains on the event-loop thread. It must outlive the page;
  /// a run may outlive both: the page posts through a road of its own that it closes as it
  /// ends, and the queue's posters drop their calls once its owner has closed it.
  virtual tk::UiQueue& ui_queue() = 0;
  /// Message boxes and the folder chooser.
  virtual tk::Dialogs& dialogs() = 0;
  /// The theme in force, "light" or "dark".
  virtual std::string ui_theme() = 0;
};

/// Where the page reads its files and what it runs on; the defaults are the real ones.
struct TitleWriterSettings {
  /// The environment values the per-user title model folder follows.
  platform::UserEnvironment environment;
  /// The program folder: the model file, "title_templates".
  std::filesystem::path program_folder;
  /// The run's stamp and its waits between attempts.
  Clock* clock = &real_clock();
  /// The HTTP session of the title requests (the environment's proxies apply).
  HttpSession session = system_session();
  /// Starts the run's thread.
  runs::ThreadStarter start_thread = start_program_thread;
  /// Opens a folder or file in the desktop's file browser.
  std::function<bool(const std::filesystem::path&)> open_path;
};

/// The real settings: the process environment now, the program folder, the real clock,
/// the system session and platform::shell_open. Throws Error when the program folder
/// cannot be located.
TitleWriterSettings default_title_writer_settings();

}  // namespace velmar
