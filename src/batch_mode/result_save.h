#pragma once

// Where and how the result queries save an image. A path comes only from the local manifest,
// and it must lie inside the output folder of the job: the folder that holds the job
// record's "_batch_jobs" folder, so no service reply and no edited manifest can choose where
// a file is written. The save step then writes the image under the first free name, through a
// temporary file and never over an existing file (a name taken meanwhile moves it on to the
// next one).
//
// Worker thread; file-system work only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velmar::batch {

/// The output folder of the job record at `job_file`: the parent of its folder when that
/// folder is "_batch_jobs"; nullopt otherwise (then no path is accepted).
std::optional<std::filesystem::path> batch_output_root(const std::filesystem::path& job_file);

/// The path that the manifest text `output_path` names when it lies strictly inside `root`
/// (both resolved, links followed as far as they exist) and has no ".." part; nullopt
/// otherwise, also for an empty text.
std::optional<std::filesystem::path> confined_output_path(std::string_view output_path,
                                                          const std::filesystem::path& root);

/// The log line of a refused path: "<who>的保存路径不在输出文件夹内，已拒绝：<path>".
std::string refused_path_line(std::string_view who, std::string_view output_path);

/// The result image save step: the background is `entry`'s "background" when it has that
/// member, else `run_background` (the run's stored background); when it normalises to
/// "transparent" the bytes become `ensure_transparent_png_bytes` of them, otherwise they stay
/// as received. Creates the path's folder, takes `next_available_output_path` of it and writes
/// the bytes there as a new file through a temporary one (the next free name when one appeared
/// meanwhile), so a failed write leaves no file under any output name. Returns the path
/// written. Throws Error "无法写入图片文件：…" when the folder or the file cannot be made.
std::filesystem::path save_result_image(std::string bytes, const std::filesystem::path& output_path,
                                        const Json& entry, const Json& run_background);

}  // namespace velmar::batch
