#pragma once

// The parser of the half-price mode's options: the only code that reads the settings record's
// keys for a half-price run and applies their defaults and clamps. It reads each key the way
// the mode always has (an absent key, a null, a number where a text belongs), and it never
// throws: what a worker requires fails where the worker uses it.
//
// Pure functions of the record; any thread.

#include <filesystem>

#include "run_options/batch_run_options.h"
#include "settings/settings_record.h"

namespace velmar {

/// The options of a half-price run from a collected record. Never throws: a missing required
/// key and a "max_refs" or "timeout" that is no whole number are kept and raised where the
/// run uses the value ("设置缺少必填项：<key>", "设置项 <key> 不是整数：<value>"), and the
/// prompts are assembled (and may fail) where the submission takes them.
BatchRunOptions parse_batch_run_options(const Settings& settings);

/// The job record the application's own record remembers ("last_batch_job_file" as a filled-in
/// field gives it; the empty path when there is none). Never throws.
std::filesystem::path parse_last_batch_job_file(const Settings& app_settings);

}  // namespace velmar
