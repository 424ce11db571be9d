#pragma once

// Whether a video run can save into its output folder at all, asked before the run creates any
// paid task: the folder is created when missing, then a new file of a random name is created
// there (never over an existing name, never through a link) and removed again.
// Thread rule: any thread; touches only the one file it creates.

#include <filesystem>
#include <string>

namespace velmar {

/// The title of the box that refuses a start whose output folder takes no new file.
inline constexpr const char* OUTPUT_FOLDER_REFUSAL_TITLE = "输出文件夹不可写";

/// "" when a new file can be created in `folder`; otherwise the text of the refusing box,
/// naming the folder and the reason (no permission, a read-only disk, a full disk, ...).
std::string output_folder_write_refusal(const std::filesystem::path& folder);

/// Creates `folder` with its missing parents (an existing folder is fine) and checks it as
/// `output_folder_write_refusal` does; never throws. "" when the run may save there; otherwise
/// the text of the refusing box, naming the folder and the reason (a path below a file, no
/// permission, ...).
std::string prepare_output_folder(const std::filesystem::path& folder);

}  // namespace velmar
