#pragma once

// What the separate windows get of the main window: the application object as the host of
// the text-to-image window and of the video window (its root window as parent, its UI queue, its
// settings record, the main window's current choices and theme, the process dialogs; the
// text-to-image window's previews decode on the main window's thumbnail worker). Thread rule:
// made and used on the event-loop thread; the queue member from any thread.

#include "page_hosts/page_hosts_app.h"
#include "text_to_image/host.h"
#include "video_window/video_window.h"

namespace velmar {

/// The host of a text-to-image window opened beside `app`'s main window.
TextToImageHost text_to_image_host(PageHostsApp& app);

/// The host of a video window opened beside `app`'s main window (its run logs are the
/// application's, the last begun becoming the current one; a run-log line comes to the
/// application only while its UI queue is open).
VideoWindowHost video_window_host(PageHostsApp& app);

}  // namespace velmar
