#pragma once

// The temporary files an interrupted write leaves beside its target when the process ends
// between creating them and the final rename: "<name>.<thread>.<random>.part" of an image
// write (`save_new_output_bytes`, `save_generated_bytes_with_retry`) and
// "<name>.<process>.<thread>.<random>.tmp" of a record write (`atomic_write_text`), where
// the random part is 12 lower-case letters and digits. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace velmar {

/// The target name of an image write's temporary file name, or none when `file_name` does
/// not have that form.
std::optional<std::string> part_file_target(std::string_view file_name);

/// The target name of a record write's temporary file name, or none when `file_name` does not
/// have that form.
std::optional<std::string> tmp_file_target(std::string_view file_name);

}  // namespace velmar
