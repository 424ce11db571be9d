#pragma once

#include <filesystem>
#include <string>

#include "platform/instance_lock.h"

namespace velmar {

/// Name of the per-session lock that marks a running instance.
inline constexpr const char* SINGLE_INSTANCE_NAME = "Local\\Velmar_Suite_Single_Instance_V1";
/// Text of the message shown to a refused second instance.
inline constexpr const char* ALREADY_RUNNING_TEXT = "软件已经在运行，请勿重复打开。";

/// Outcome of the single-instance guard.
enum class SingleInstance {
  acquired,  ///< this process is the only instance and goes on
  refused,   ///< another instance runs; the refusal message has been shown
  failed,    ///< the lock could not be created; a short message has been shown
};

/// The guard: takes the instance lock SINGLE_INSTANCE_NAME in the user's lock folder under
/// `temp_root` (the system's temporary folder; tests give their own) and keeps it for the rest of
/// the process (the system frees it when the process ends, also on a crash). A refused
/// start drops its handle first, then shows ALREADY_RUNNING_TEXT titled "VelmarAI"
/// (information). When the lock cannot be created at all it shows why (error) instead of
/// ending silently. Messages go through `platform::pre_window_messages()`. Call it once,
/// on the main thread, before any other thread starts.
SingleInstance acquire_single_instance(
    const std::filesystem::path& temp_root = platform::SYSTEM_TEMP_FOLDER);

/// The message shown when the lock cannot be created, for the system's `reason`.
std::string lock_failure_text(const std::string& reason);

/// Drops the lock this process holds (tests only).
void release_single_instance_for_testing();

}  // namespace velmar
