#include "launch/application.h"

#include <optional>
#include <string>

#include "app/product_image_app.h"
#include "base/startup_trace.h"
#include "launch/tk_send.h"
#include "platform/program_dir.h"
#include "records/builtin_services.h"
#include "runs/text_run.h"
#include "runtime/runtime_config.h"
#include "runtime/runtime_credentials.h"
#include "tk/interp.h"

namespace velmar {

namespace {

/// The longest wait for text-to-image requests at the end: one request's longest time-out
/// (the collected 1800 s) twice over.
constexpr double TEXT_RUNS_EXIT_WAIT_SECONDS = 3600;

}  // namespace

void set_up_main_module() {
  const EnvLookup installed = [](const std::string& name) { return installed_credential(name); };
  install_module_setup(set_up_module(active_runtime_config(), installed, platform::program_dir()));
}

void run_application(const std::function<bool()>& ready, const ApplicationStarted& started) {
  // The image library is not started here: the first screen's pictures are the program's
  // own PNG files, read without it, and libvips with everything it brings is loaded at the
  // first picture that needs it (a run, a gallery, a user's photo).
  {
    tk::Interp interp;
    disable_tk_send(interp);
    mark_startup_phase("tk");
    if (!ready()) return;
    // The application object ends before the interpreter; the marks between time each end.
    {
      ProductImageApp app(interp);
      mark_startup_phase("app");
      if (started) started(app);
      interp.mainloop();
      mark_startup_phase("loop_end");
    }
    mark_startup_phase("app_gone");
  }
  mark_startup_phase("tk_gone");
  // The window is gone and its runs are stopped; requests a text-to-image run had already
  // sent still run to their end, saving what they get, before the process ends.
  runs::wait_for_text_runs(real_clock(), TEXT_RUNS_EXIT_WAIT_SECONDS);
  mark_startup_phase("runs_waited");
}

}  // namespace velmar
