#pragma once

#include <functional>

namespace velmar {

class ProductImageApp;

/// Runs on the application object once it is built, on the event-loop thread, before the
/// event loop starts; the benchmarks' drivers arm their timers on the window from here.
using ApplicationStarted = std::function<void(ProductImageApp& app)>;

/// Sets up the main module's tables once: the runtime configuration in force
/// (`active_runtime_config`), the keys as installed in the process's credential store
/// and the program folder. Run it after the credentials have been installed.
void set_up_main_module();

/// Sets up Tcl and Tk and asks `ready` whether to go on: on false the interpreter is deleted
/// again before its event loop ever ran, so no window was shown. Otherwise constructs the
/// application object, hands it to `started` (when given) and runs its event loop on the
/// calling thread until the main window is destroyed. Errors of the set-up, of `ready`, of the
/// construction, of `started` and of the loop propagate.
void run_application(const std::function<bool()>& ready, const ApplicationStarted& started = {});

}  // namespace velmar
