#include "launch/application.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"
#include "records/builtin_services.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_seams.h"
#include "testing/temp_dir.h"

// Xlib's macros (None, Bool, Status) clash with other headers: keep it last.
#include <X11/Xlib.h>

namespace velmar {
namespace {

TEST(MainModuleSetUp, TakesKeysFromTheCredentialStoreAndEndpointsFromTheRuntimeFile) {
  TempDir dir;
  platform::set_program_dir_for_testing(dir.path());
  platform::ScopedEnv appdata("APPDATA", (dir / "roaming").string());
  platform::ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
  platform::ScopedEnv real_key("VELM_IMAGE_API_KEY", "from-the-real-environment");
  CredentialStore store(
      {{"VELM_IMAGE_API_KEY", "installed-key"}, {"VELM_CHAT_API_KEY", "chat-key"}});
  RuntimeSeams seams;
  seams.credentials = &store;
  ScopedRuntimeSeams scoped(seams);
  write_file_bytes(
      dir / "runtime_api_config.json",
      R"({"image": {"edit_url": "http://127.0.0.1:9/v1/images/edits", "failure_threshold": 4}})");

  set_up_main_module();
  const auto services = builtin_services();
  EXPECT_EQ(services->builtin_api_key, "installed-key");
  EXPECT_EQ(services->builtin_chat_api_key, "chat-key");
  EXPECT_EQ(services->builtin_freeimage_api_key, "");
  EXPECT_EQ(services->builtin_edit_url, "http://127.0.0.1:9/v1/images/edits");
  EXPECT_EQ(services->fallback_failure_threshold, 4);
  EXPECT_EQ(module_setup()->app_dir, dir.path());

  replace_builtin_services(BuiltinServices{});
  platform::set_program_dir_for_testing(std::nullopt);
}

// A start told not to go on once the toolkit is up (a failed credential fetch) builds no
// application object and maps no window: the root window watches its children's maps.
TEST(RunApplication, AStartThatMayNotGoOnMapsNoWindow) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, True);

  int asked = 0;
  bool started = false;
  run_application(
      [&] {
        ++asked;
        return false;
      },
      [&](ProductImageApp&) { started = true; });
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(started);

  XSync(display, False);
  int maps = 0;
  XEvent event;
  while (XPending(display) > 0) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) ++maps;
  }
  EXPECT_EQ(maps, 0);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace velmar
