#pragma once

// The files a title run makes beside its results: renamed copies of the images, sorted by
// risk level, and, at the end of the run, the moves of medium- and high-risk source
// images into risk folders beside them. Nothing is ever overwritten: a copy is created
// exclusively and a move renames without replacing, each taking the next free serial
// ("_2", "_3", ...) when the name is taken. Runs on the title run's worker thread.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::titles {

/// The folder of renamed copies: "AI标题重命名_" followed by the run's stamp.
inline constexpr std::string_view COPIES_FOLDER_PREFIX = "AI标题重命名_";
/// The risk folders, inside the copies folder and inside the input folder.
inline constexpr std::string_view MEDIUM_RISK_FOLDER = "中风险图片";
inline constexpr std::string_view HIGH_RISK_FOLDER = "高风险图片";

/// The folder a copy of the given level goes to: the medium or high risk folder inside
/// `copies_folder`, or `copies_folder` itself for "low" and "".
std::filesystem::path copy_folder_for(const std::filesystem::path& copies_folder,
                                      std::string_view level);

/// Creates `folder` with its parents; throws Error "无法建立文件夹：<path>（<reason>）" when
/// that fails or the path is no folder.
void make_folder(const std::filesystem::path& folder);

/// Copies `source` into `folder` (created with its parents) under `safe_filename` of
/// `title` (the source's stem as fallback), cut to 200 bytes, with the source's suffix in
/// lower case; content, access and modification times and permission bits are kept. The
/// copy is created exclusively: on a clash the next serial from 2 on is taken. Returns the
/// copy's path. Throws Error naming the file on any failure (no partial copy stays).
std::filesystem::path make_renamed_copy(const std::filesystem::path& source,
                                        const std::filesystem::path& folder,
                                        std::string_view title);

/// Moves `source` into `folder` under its own name, or "<stem>_<n><suffix>" (n from 2,
/// suffix as written) when that is taken, by a rename that never replaces anything.
/// Returns the new path. Throws Error naming the file on failure.
std::filesystem::path move_without_replacing(const std::filesystem::path& source,
                                             const std::filesystem::path& folder);

/// One source image and its level, "medium" or "high".
using ClassifiedSource = std::pair<std::filesystem::path, std::string>;

/// Moves each source that still exists into "中风险图片" (medium) or "高风险图片" (high) of
/// its own folder, then logs "已剪切 <n> 张原图到‘中风险图片’文件夹。" and the same for the
/// high folder, each only when its count is above 0. A failure leaves at once (moves made
/// stay, no count line is logged) by throwing Error.
void _move_risk_sources(const std::vector<ClassifiedSource>& items,
                        const std::function<void(std::string)>& log);

}  // namespace velmar::titles
