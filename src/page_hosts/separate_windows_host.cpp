#include "page_hosts/separate_windows_host.h"

#include "platform/shell_open.h"
#include "prompts/paragraphs.h"
#include "settings/settings_member.h"

namespace velmar {

namespace {

/// A separate window's host of `Host` type with the main window, its UI queue and its
/// settings record set.
template <typename Host>
Host window_host_of(PageHostsApp& app) {
  Host host;
  host.main_window = &app.host_window();
  host.ui_poster = app.window_ui_queue().poster();
  host.settings = settings_member_access(app.settings_in_memory());
  return host;
}

}  // namespace

TextToImageHost text_to_image_host(PageHostsApp& app) {
  TextToImageHost host = window_host_of<TextToImageHost>(app);
  host.main_choices = [&app] { return app.text_to_image_main_choices(); };
  host.ui_theme = [&app] { return app.current_theme(); };
  host.thumbnails = app.thumbnail_worker();
  return host;
}

VideoWindowHost video_window_host(PageHostsApp& app) {
  VideoWindowHost host = window_host_of<VideoWindowHost>(app);
  host.main_output_dir = [&app] { return app.main_output_dir(); };
  host.parse_paragraphs = [](std::string_view text) { return parse_text_prompt_paragraphs(text); };
  host.new_run_log_file = [&app](std::string_view mode) { return app.begin_run_log(mode); };
  // Called on the run's threads, which may outlive the application: a line is written only
  // while its queue is open, and the queue's close (as the application ends) waits for it.
  host.write_run_log = [&app, open = host.ui_poster](const std::filesystem::path& path,
                                                     std::string_view line) {
    open.run_while_open([&] { app.write_run_log_line(path, line); });
  };
  host.shell_open = [](const std::filesystem::path& path) { return platform::shell_open(path); };
  return host;
}

}  // namespace velmar
