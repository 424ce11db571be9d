#pragma once

// The save of a separate window's own member of the settings record: the file is loaded,
// that member alone replaced in place (or added last), the whole record written back and
// made the application's in-memory record. A settings file that exists but cannot be parsed
// is never replaced by a record holding that member alone: the in-memory record is the base.
// The read gives a window its stored member, or an empty record.
// Thread rule: event-loop thread (it changes the application's record).

#include <functional>
#include <string_view>

#include "base/json.h"
#include "settings/settings_record.h"

namespace velmar {

/// Replaces `key` of the record in "settings.json" (or of `app_settings` when the file
/// exists but holds no readable record) by `member`, writes the record and makes it
/// `app_settings`. A failure of the write is raised; `app_settings` is then unchanged.
void save_settings_member(std::string_view key, const Json& member, Json& app_settings);

/// The member `key` of the application's record `settings`, or an empty record when there
/// is none (or `settings` is no record).
Json stored_settings_member(const Json& settings, std::string_view key);

/// `record` with `key` set to `member`: an existing member keeps its place, a new one comes
/// last, every other member stays. A `record` that is no record counts as empty.
Json with_settings_member(Json record, std::string_view key, const Json& member);

/// Sets every member of `members` in `record`, each assigned in its place (a new one comes
/// last), every other member untouched. A `record` that is no record counts as empty.
void assign_settings_members(Settings& record, const Json& members);

/// What a separate window is given of the application's settings record: the record to read
/// and the one save that replaces its own member (in the file and in memory).
struct SettingsMemberAccess {
  std::function<const Settings&()> read;
  /// `save_settings_member(key, member, record)` on the application's record.
  std::function<void(std::string_view key, const Json& member)> replace_member;
};

/// The access to `record`, which must outlive it.
SettingsMemberAccess settings_member_access(Settings& record);

}  // namespace velmar
