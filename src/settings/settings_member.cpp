/*
 * Replaces single members of the settings record. A save chooses a base record, sets the member in
 * it, writes the result and only then moves it into memory, so a failed write leaves memory alone.
 * The access object packs reading and saving into two closures, so its user needs no direct handle
 * on the record.
 */
#include "settings/settings_member.h"

#include <filesystem>
#include <system_error>

#include "base/atomic_file.h"
#include "base/values.h"
#include "records/settings_file.h"

namespace velmar {

namespace {

/// Whether the settings file exists and holds a record that can be read.
bool settings_file_readable(const std::filesystem::path& file) {
  try {
    // Valid JSON that is not an object, such as an array, also counts as unreadable, because it
    // has no keyed members to keep.
    return parse_json(read_file_bytes(file), true).is_object();
  } catch (const std::exception&) {
    // Unreadable or not JSON: the caller keeps to the record in memory.
    return false;
  }
}

}  // namespace

Json stored_settings_member(const Json& settings, std::string_view key) {
  const Json* member = settings.is_object() ? find_member(settings, key) : nullptr;
  return member != nullptr ? *member : Json::object();
}

Json with_settings_member(Json record, std::string_view key, const Json& member) {
  if (!record.is_object()) record = Json::object();
  record[std::string(key)] = member;
  return record;
}

void save_settings_member(std::string_view key, const Json& member, Json& app_settings) {
  const std::filesystem::path file = _settings_file();
  std::error_code error;
  Json base = Json::object();
  if (std::filesystem::exists(file, error)) {
    base = settings_file_readable(file) ? load_settings() : app_settings;
  }
  Json written = with_settings_member(std::move(base), key, member);
  save_settings(written);
  app_settings = std::move(written);
}

void assign_settings_members(Settings& record, const Json& members) {
  if (!record.is_object()) record = Json::object();
  // Changes memory only; writing the record is left to the caller.
  for (const auto& [key, value] : members.items()) record[key] = value;
}

SettingsMemberAccess settings_member_access(Settings& record) {
  // Both closures refer to the same record, so read returns the new member once replace_member has
  // succeeded.
  return {
      .read = [&record]() -> const Settings& { return record; },
      .replace_member = [&record](
                            std::string_view key,
                            const Json& member) { save_settings_member(key, member, record); },
  };
}

}  // namespace velmar
