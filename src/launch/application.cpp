#include "launch/application.h"

#include <optional>
#include <string>

#include "app/product_image_app.h"
#include "launch/tk_send.h"
#include "platform/program_dir.h"
#include "records/builtin_services.h"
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
  disable_tk_send(interp);
  ProductImageApp app(interp);
  interp.mainloop();
}

}  // namespace velmar
