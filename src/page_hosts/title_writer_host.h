#pragma once

// The application as the title writer page sees it: the title keys it holds now, its UI
// queue, the dialog seam and its theme. The page itself stands in the workspace's title
// writer slot (the application object builds it there).

#include <string>

#include "page_hosts/page_hosts_app.h"
#include "title_writer/title_writer_app.h"

namespace velmar {

/// `TitleWriterApp` over the application object, which must outlive it.
class AppTitleWriterHost : public TitleWriterApp {
 public:
  explicit AppTitleWriterHost(PageHostsApp& app) : app_(app) {}

  /// TITLE_OPENAI_API_KEY under "openai" and TITLE_VOLCENGINE_API_KEY under "volcengine".
  titles::TitleKeys title_keys() override;
  /// The application's UI queue, drained by its pump.
  tk::UiQueue& ui_queue() override;
  /// The process-wide dialog seam.
  tk::Dialogs& dialogs() override;
  /// The application's current look.
  std::string ui_theme() override;

 private:
  PageHostsApp& app_;
};

}  // namespace velmar
