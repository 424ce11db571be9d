#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"

namespace velmar {

/// Writes `data` in the program's JSON file format so that readers only ever see the old
/// or the new complete file: creates the folder path, writes
/// "<name>.<process id>.<thread id>.<random>.tmp" beside the target (created anew, never
/// through a link: the folder may be shared) and renames it over the target. The
/// temporary file never stays behind; a failure (a value that cannot be written as JSON,
/// a full disk, a denied write or rename) is raised after the clean-up and the target
/// keeps its previous content.
void atomic_write_json(const std::filesystem::path& path, const Json& data);

/// `atomic_write_json` for text already in the JSON file format; `create_folder` false
/// leaves a missing folder an error.
void atomic_write_text(const std::filesystem::path& path, std::string_view text,
                       bool create_folder = true);

/// Writes the bytes of a generated image through "<name>.<thread id>.<random>.part"
/// (created anew, never through a link) and a rename, making max(1, attempts) attempts
/// with a wait of 1 s on `clock` between them; a failed attempt leaves no part file.
/// Raises GeneratedImageSaveError with the last failure's text when every attempt failed.
void save_generated_bytes_with_retry(const std::filesystem::path& path, std::string_view data,
                                     long long attempts = 3, Clock& clock = real_clock());

/// The start of the temporary file name of an image write to `path`: the bytes of its own
/// file name (a name in GBK stays in GBK), a dot and the calling thread's number. The
/// continuation's sweep finds such a file again by that name.
std::string image_write_temp_prefix(const std::filesystem::path& path);

/// The message of GeneratedImageSaveError, before the last failure's text.
inline constexpr std::string_view GENERATED_IMAGE_SAVE_FAILED_PREFIX =
    "图片已生成，但本地保存失败；未重新生成。请检查磁盘空间、文件夹权限或文件占用：";

}  // namespace velmar
