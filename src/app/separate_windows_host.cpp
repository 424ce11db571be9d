#include "app/separate_windows_host.h"

#include "app/main_window_variables.h"
#include "app/product_image_app.h"

namespace velmar {

TextToImageHost text_to_image_host(ProductImageApp& app) {
  TextToImageHost host;
  host.main_window = &app;
  host.queue_ui = [&app](std::function<void()> call) { app._queue_ui(std::move(call)); };
  host.settings = [&app]() -> Json& { return app.settings; };
  host.main_choices = [&app] {
    MainWindowVariables& vars = app.vars();
    TextToImageMainChoices main;
    main.output_dir = vars.output_dir_var.get();
    main.ratio = vars.image_ratio_var.get();
    main.level = vars.image_size_level_var.get();
    main.quality = vars.quality_var.get();
    main.format = vars.format_var.get();
    main.background = vars.image_background_var.get();
    try {
      main.concurrency = vars.concurrency_var.get();
    } catch (const std::exception&) {
      // A box holding no whole number: the window starts from its own default.
    }
    main.base_urls_by_provider = app.provider_state.base_urls_by_provider;
    return main;
  };
  host.ui_theme = [&app] { return app.ui_theme; };
  return host;
}

}  // namespace velmar
