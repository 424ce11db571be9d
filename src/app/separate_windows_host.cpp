/*
 * Builds the hosts through which the text-to-image and video windows reach the application. Both
 * start from the same template, which fills in the main window, UI poster and settings access, and
 * then gain callbacks of their own. Callbacks that read application state capture the application
 * by reference, so it must outlive every call made through a host.
 */
#include "app/separate_windows_host.h"

#include "app/product_image_app.h"
#include "main_window/main_window_variables.h"
#include "platform/shell_open.h"
#include "prompts/paragraphs.h"
#include "settings/settings_member.h"

namespace velmar {

namespace {

/// A separate window's host of `Host` type with the main window, its UI queue and its
/// settings record set.
template <typename Host>
Host window_host_of(ProductImageApp& app) {
  Host host;
  host.main_window = &app;
  host.ui_poster = app.ui_queue.poster();
  host.settings = settings_member_access(app.settings);
  return host;
}

}  // namespace

TextToImageHost text_to_image_host(ProductImageApp& app) {
  TextToImageHost host = window_host_of<TextToImageHost>(app);
  // The boxes are read when this is called, not when the host is built, so a window gets the
  // values standing at that moment.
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
      // Only this read is guarded: if it throws, concurrency keeps its initial value, the choices
      // read before it stand, and the provider addresses are still copied.
      main.concurrency = vars.concurrency_var.get();
    } catch (const tk::TclError&) {
      // A box holding no whole number: the window starts from its own default.
    }
    main.base_urls_by_provider = app.provider_state.base_urls_by_provider;
    return main;
  };
  host.ui_theme = [&app] { return app.ui_theme; };
  return host;
}

VideoWindowHost video_window_host(ProductImageApp& app) {
  VideoWindowHost host = window_host_of<VideoWindowHost>(app);
  host.main_output_dir = [&app] { return app.vars().output_dir_var.get(); };
  host.parse_paragraphs = [](std::string_view text) { return parse_text_prompt_paragraphs(text); };
  host.new_run_log_file = [&app](std::string_view mode) { return app._new_run_log_file(mode); };
  host.write_run_log = [&app](const std::filesystem::path& path, std::string_view line) {
    app._write_run_log(path, line);
  };
  host.shell_open = [](const std::filesystem::path& path) { return platform::shell_open(path); };
  return host;
}

}  // namespace velmar
