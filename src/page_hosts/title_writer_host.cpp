/*
 * Passes each question of the title writer page on to the application object or the process-wide
 * dialogs, keeping no answer.
 */
#include "page_hosts/title_writer_host.h"

#include "tk/dialogs.h"

namespace velmar {

titles::TitleKeys AppTitleWriterHost::title_keys() { return app_.title_keys_now(); }

tk::UiQueue& AppTitleWriterHost::ui_queue() { return app_.window_ui_queue(); }

tk::Dialogs& AppTitleWriterHost::dialogs() { return tk::dialogs(); }

std::string AppTitleWriterHost::ui_theme() { return app_.current_theme(); }

}  // namespace velmar
