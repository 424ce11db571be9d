#include "launch/application.h"

#include <optional>
#include <string>

#include "app_core/builtin_services.h"
#include "platform/program_dir.h"
#include "runtime/runtime_config.h"
#include "runtime/runtime_credentials.h"
#include "tk/interp.h"

namespace velmar {

void set_up_main_module() {
  const EnvLookup installed = [](const std::string& name) { return installed_credential(name); };
  install_module_setup(set_up_module(active_runtime_config(), installed, platform::program_dir()));
}

void run_application() {
  tk::Interp interp;
  interp.call({"wm", "title", ".", std::string(APP_TITLE)});
  interp.mainloop();
}

}  // namespace velmar
