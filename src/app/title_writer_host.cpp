/*
 * Connects the title writer page to the application. The host reads keys, queue and theme name
 * from the application at each call, while _build_title_writer makes settings, host and page in
 * that order and registers the page's callbacks with the workspace.
 */
#include "app/title_writer_host.h"

#include "app/product_image_app.h"
#include "title_writer/title_writer_page.h"

namespace velmar {

titles::TitleKeys AppTitleWriterHost::title_keys() {
  return {{"openai", app_.TITLE_OPENAI_API_KEY}, {"volcengine", app_.TITLE_VOLCENGINE_API_KEY}};
}

tk::UiQueue& AppTitleWriterHost::ui_queue() { return app_.ui_queue; }

tk::Dialogs& AppTitleWriterHost::dialogs() { return tk::dialogs(); }

std::string AppTitleWriterHost::ui_theme() { return app_.ui_theme; }

void ProductImageApp::_build_title_writer() {
  TitleWriterSettings settings;
  try {
    settings = default_title_writer_settings();
  } catch (const std::exception& error) {
    // A failure here costs only this page: the note is kept and no host or page is made.
    _startup_notes.push_back(std::string("全自动图片写标题页面无法建立：") + error.what());
    return;
  }
  title_writer_host_ = std::make_unique<AppTitleWriterHost>(*this);
  title_writer_ = std::make_unique<TitleWriterPage>(workspace_->title_writer_slot(),
                                                    *title_writer_host_, std::move(settings));
  title_writer_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  TitleWriterPage& page = *title_writer_;
  // Both callbacks refer to the page that title_writer_ owns, so they are valid only while it
  // lives.
  workspace_->attach_title_writer([&page] { page.reload_models(); },
                                  [&page](bool light) { page.apply_theme(light); });
}

}  // namespace velmar
