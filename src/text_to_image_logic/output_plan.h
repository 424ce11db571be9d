#pragma once

// The output names of one run of the text-to-image window, planned at its start: for every
// prompt index a name in the chosen format and a PNG name (the same one when the chosen name
// already ends in ".png"), all main names before any PNG name. The names are reserved in the
// process-wide set, so runs of the main window and of other windows never choose them too.
// Thread rule: any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/reserved_output_names.h"

namespace velmar {

/// The planned files of a run; entry i - 1 belongs to prompt index i.
struct TextToImagePlan {
  std::vector<std::filesystem::path> output_paths;
  std::vector<std::filesystem::path> png_output_paths;
};

/// "text2image_" + `index` zero-padded to five digits (more digits written in full) + "." +
/// `ext`.
std::string text2image_name(long long index, std::string_view ext);

/// Plans `count` images in `output_dir` for `selected_format` and `background_mode` (a
/// transparent background plans ".png" names only), reserving each name through `lease`.
/// A name taken on disk or in the process gets "_2", "_3", ... A file-system error of the
/// existence test is raised.
TextToImagePlan plan_text_to_image_outputs(const std::filesystem::path& output_dir, long long count,
                                           std::string_view selected_format,
                                           std::string_view background_mode,
                                           OutputNameLease& lease);

}  // namespace velmar
