#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "records/path_keys.h"
#include "records/product_grouping.h"

namespace velmar {

/// The grouping modes of the setting "group_mode", in the order the window offers them.
inline constexpr std::array<std::string_view, 4> GROUP_MODE_OPTIONS = {
    "自动识别", "每张图片一个产品", "每个子文件夹一组产品", "递归扫描全部图片"};
inline constexpr std::string_view DEFAULT_GROUP_MODE = "自动识别";

/// The product groups of an input folder under a grouping mode: the groups of the
/// folder's own images, of each direct subfolder (named after it), or of every image
/// of the tree folder by folder, with the mode's fall-backs. Files whose path key is in
/// `excluded_paths` are left out. A missing folder gives an empty list; the folder or a
/// direct subfolder that cannot be listed raises Error.
std::vector<ProductGroup> discover_product_groups(const std::filesystem::path& input_dir,
                                                  std::string_view mode, long long max_refs = 1,
                                                  const PathKeySet* excluded_paths = nullptr);

}  // namespace velmar
