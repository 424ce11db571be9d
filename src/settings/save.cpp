/*
 * Runs one save from collection through the file to the window's record, and turns the outcome,
 * success or std::exception, into the report the caller can show and log.
 */
#include "settings/save.h"

#include "records/settings_file.h"

namespace velmar {

SaveReport save_failure_report(const std::string& error_text) {
  SaveReport report;
  report.title = std::string(SAVE_FAILED_TITLE);
  report.text = std::string(SAVE_FAILED_TEXT) + error_text;
  report.log_line = report.text;
  return report;
}

SaveReport save_current_settings(const std::function<Json()>& collect, Json& window_settings) {
  try {
    Json record = collect();
    save_settings(record);
    // Comes after the write, so a throw from collect or save_settings leaves the old record in
    // place.
    window_settings = std::move(record);
    const std::string path = _settings_file().string();
    SaveReport report;
    report.saved = true;
    report.title = std::string(SAVED_TITLE);
    report.text = std::string(SAVED_TEXT) + path;
    report.log_line = std::string(SAVED_LOG) + path;
    return report;
  } catch (const std::exception& error) {
    return save_failure_report(error.what());
  }
}

void save_models_only(const std::function<Json()>& collect) { save_settings(collect()); }

}  // namespace velmar
