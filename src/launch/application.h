#pragma once

namespace velmar {

/// Sets up the main module's tables once: the runtime configuration in force
/// (`active_runtime_config`), the keys as installed in the process's credential store
/// and the program folder. Run it after the credentials have been installed.
void set_up_main_module();

/// Constructs the application object and runs its event loop on the calling thread until
/// the main window is destroyed. Errors of the construction and of the loop propagate.
void run_application();

}  // namespace velmar
