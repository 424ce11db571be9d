/*
 * Runs FcInit on a named program thread and joins it once, in wait or at the latest in the
 * destructor.
 */
#include "app/font_warmup.h"

#include <fontconfig/fontconfig.h>

#include "base/program_thread.h"

namespace velmar {

FontConfigurationWarmup::FontConfigurationWarmup()
    : thread_(make_program_thread("FontConfiguration", [] { (void)FcInit(); })) {}

FontConfigurationWarmup::~FontConfigurationWarmup() { wait(); }

void FontConfigurationWarmup::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmar
