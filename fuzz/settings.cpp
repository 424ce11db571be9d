// The settings file as the program reads it at start: `load_settings` (with the
// once-per-account blanking of a packaged key), the per-provider maps, the restore plan of
// the main window and the rewrite that drops clear keys. Whatever the file holds, loading
// never fails, no clear key survives a rewrite, and a loaded record saved again loads the
// same (keys blanked).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"
#include "fuzz_support.h"
#include "platform/program_dir.h"
#include "records/builtin_services.h"
#include "records/settings_file.h"
#include "settings/provider_state.h"
#include "settings/restore.h"

namespace velmar::fuzz {
namespace {

namespace fs = std::filesystem;

/// The program folder and the per-user folder of this process, set once.
void use_scratch_folders() {
  static const bool done = [] {
    const fs::path program = scratch_dir() / "program";
    const fs::path appdata = scratch_dir() / "appdata";
    reset_folder(program);
    reset_folder(appdata);
    platform::set_program_dir_for_testing(program);
    ::setenv("APPDATA", appdata.c_str(), 1);
    return true;
  }();
  (void)done;
}

/// The record as the settings file must hold it after a save: keys blanked.
Json keys_blanked(Json record) {
  if (record.contains("api_key")) record["api_key"] = "";
  if (record.contains("api_keys_by_provider")) record["api_keys_by_provider"] = Json::object();
  return record;
}

/// What the main window makes of the record at start; neither may fail.
void read_as_the_window(const Json& loaded) {
  (void)restore_plan(loaded, *builtin_services(), {{"文生图", "提示"}}, true);
  (void)provider_state_from_settings(loaded);
}

}  // namespace
}  // namespace velmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmar;
  using namespace velmar::fuzz;
  use_scratch_folders();
  const std::string_view text = input_text(data, size);
  write_file_bytes(_settings_file(), std::string(text));
  // Odd lengths start as a first start of the account: the packaged key is blanked.
  const bool first_start = size % 2 == 1;
  std::error_code error;
  if (first_start) {
    fs::remove(_api_key_reset_marker(), error);
  } else {
    fs::create_directories(_api_key_reset_marker().parent_path(), error);
    write_file_bytes(_api_key_reset_marker(), "2024-01-01 00:00:00");
  }

  const Json loaded = load_settings();
  expect(loaded.is_object(), "the loaded settings are no record");
  if (first_start) {
    const Json* key = find_member(loaded, "api_key");
    expect(key == nullptr || !is_truthy(*key), "a packaged key survives the first start");
  }
  read_as_the_window(loaded);

  // The rewrite of a record with clear keys leaves none in the file.
  const bool held = settings_hold_clear_keys(loaded);
  const std::string line = rewrite_settings_without_clear_keys(loaded);
  expect(held == !line.empty(), "a rewrite line without clear keys, or none with them");
  if (line == CLEAR_KEYS_REMOVED_LOG) {
    expect(!settings_hold_clear_keys(load_settings()), "clear keys survive the rewrite");
  }

  // A loaded record saved again loads the same, keys blanked.
  try {
    save_settings(loaded);
  } catch (const Error& e) {
    broken_promise(std::string("a loaded record cannot be saved: ") + e.what());
  }
  expect(load_settings() == keys_blanked(loaded), "a saved record loads different");
  return 0;
}
