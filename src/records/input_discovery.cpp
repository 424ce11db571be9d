/*
 * Finds the product groups of an input folder in three ways: from the images directly in it, from
 * each direct subfolder, and from the whole tree below it. The mode decides which of these lists
 * are considered and in what order, and the first one that is not empty is the answer; lists are
 * never merged. The direct listings raise when a folder cannot be read, whereas the walk through
 * the tree passes over such a folder. Exclusions apply in all three.
 */
#include "records/input_discovery.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "base/errors.h"
#include "base/text.h"
#include "records/file_names.h"
#include "records/folder_listing.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void raise_listing_error(const fs::path& folder, const std::error_code& error) {
  throw Error("无法读取文件夹：" + display_path_text(folder) + "（" + error.message() + "）");
}

// The direct subfolders of `input_dir` (links to folders included), by lower-cased name.
std::vector<fs::path> direct_subfolders(const fs::path& input_dir) {
  // Each folder is paired with its lower-cased name, so the sort does not have to convert names
  // again at every comparison.
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code error;
  fs::directory_iterator it(input_dir, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code status_error;
    // The status error is not looked at: an entry whose type cannot be read counts as no folder
    // and is skipped.
    if (!it->is_directory(status_error)) continue;
    const fs::path folder = input_dir / it->path().filename();
    found.emplace_back(to_lower(path_text(folder.filename())), folder);
  }
  if (error) raise_listing_error(input_dir, error);
  // Names that are equal once lower-cased keep the order in which they were listed.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> folders;
  for (auto& entry : found) folders.push_back(std::move(entry.second));
  return folders;
}

std::vector<ProductGroup> subfolder_groups(const fs::path& input_dir, long long max_refs,
                                           const PathKeySet* excluded) {
  std::vector<ProductGroup> result;
  for (const fs::path& folder : direct_subfolders(input_dir)) {
    const std::vector<fs::path> images = list_images(folder, excluded);
    if (images.empty()) continue;
    std::vector<ProductGroup> groups = build_groups_from_images(images, max_refs);
    const std::string folder_name = safe_name(path_text(folder.filename()));
    // A folder that yields one group gives that group its plain name, and the group's own stem,
    // cleaned, stays the base of the output names.
    if (groups.size() == 1) {
      result.push_back(
          ProductGroup{folder_name, std::move(groups[0].images), safe_name(groups[0].base_stem)});
      continue;
    }
    // With several groups the numbered folder name serves as both name and stem, which tells them
    // apart: a folder "cup" with three groups gives "cup_1", "cup_2" and "cup_3".
    for (std::size_t k = 0; k < groups.size(); ++k) {
      const std::string merged = folder_name + "_" + std::to_string(k + 1);
      result.push_back(ProductGroup{merged, std::move(groups[k].images), merged});
    }
  }
  return result;
}

// Gathers the images of the whole tree, the input folder's own included, then groups them folder
// by folder, so that no group mixes images from two folders.
std::vector<ProductGroup> recursive_groups(const fs::path& input_dir, long long max_refs,
                                           const PathKeySet* excluded) {
  const bool exclude = excluded != nullptr && !excluded->empty();
  std::vector<fs::path> files;
  // Depth-first over real folders; links to folders are not entered, and a folder that
  // cannot be listed is passed over with what it gave so far.
  std::vector<fs::path> pending = {input_dir};
  while (!pending.empty()) {
    // The path is moved out before the pop, which destroys the element. Folders are visited last
    // in, first out, but the sort after the loop removes any trace of that order.
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    const std::string folder_key = exclude ? _normalized_path_key(folder) : std::string();
    // Declared anew for each folder, so one that fails does not stop the folders still pending.
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      std::error_code status_error;
      const fs::path entry = folder / it->path().filename();
      // The directory test follows links, so the link test is needed as well; without it a link to
      // a parent folder could send the walk round in circles.
      if (it->is_directory(status_error) && !it->is_symlink(status_error)) {
        pending.push_back(entry);
        continue;
      }
      if (!it->is_regular_file(status_error)) continue;
      if (!has_supported_image_suffix(path_text(entry.filename()))) continue;
      if (exclude && excluded->contains(entry_path_key(folder_key, *it))) continue;
      files.push_back(entry);
    }
  }
  sort_paths_casefold(files);

  // The map gives the position of a folder's bucket, while the vector holds the files, which stay
  // in sorted order within each bucket.
  std::map<std::string, std::size_t> bucket_of_folder;
  std::vector<std::pair<std::string, std::vector<fs::path>>> buckets;
  for (auto& file : files) {
    const std::string folder = path_text(file.parent_path());
    // For a new folder the stored number is the position its bucket is about to take; for a known
    // one emplace changes nothing and returns the existing entry.
    auto [entry, inserted] = bucket_of_folder.emplace(folder, buckets.size());
    if (inserted) buckets.emplace_back(folder, std::vector<fs::path>{});
    buckets[entry->second].second.push_back(std::move(file));
  }
  std::vector<std::pair<std::string, std::size_t>> order;
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    // The separator affects the order: "/" sorts before digits but "\" after them, so "a0" comes
    // before "a/b" here, where the unchanged paths would sort the other way round. Positions are
    // sorted in place of the buckets, so the file lists are not moved about.
    order.emplace_back(to_lower(replace_all(buckets[i].first, "/", "\\")), i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<ProductGroup> result;
  for (const auto& [key, index] : order) {
    std::vector<ProductGroup> groups = build_groups_from_images(buckets[index].second, max_refs);
    std::move(groups.begin(), groups.end(), std::back_inserter(result));
  }
  return result;
}

}  // namespace

std::vector<ProductGroup> discover_product_groups(const fs::path& input_dir, std::string_view mode,
                                                  long long max_refs,
                                                  const PathKeySet* excluded_paths) {
  std::error_code error;
  if (!fs::exists(input_dir, error)) return {};
  // An empty set is turned into null, so both mean that nothing is excluded.
  const PathKeySet* excluded =
      excluded_paths != nullptr && !excluded_paths->empty() ? excluded_paths : nullptr;

  std::vector<ProductGroup> root =
      build_groups_from_images(list_images(input_dir, excluded), max_refs);
  // All three lists are built before the mode is looked at, so an unreadable direct subfolder
  // raises in every mode.
  std::vector<ProductGroup> subfolders = subfolder_groups(input_dir, max_refs, excluded);
  std::vector<ProductGroup> recursive = recursive_groups(input_dir, max_refs, excluded);

  // Pointers let the chosen list be moved out at the end without copying any of them.
  std::vector<std::vector<ProductGroup>*> order;
  if (mode == "每张图片一个产品") {
    order = {&root, &recursive};
  } else if (mode == "递归扫描全部图片") {
    order = {&recursive};
  } else {  // "自动识别", "每个子文件夹一组产品" and any other text
    // The subfolders come first, so images lying directly in the input folder are used only when
    // no subfolder gives a group. The recursive list comes last and catches images that lie deeper
    // down.
    order = {&subfolders, &root, &recursive};
  }
  for (auto* list : order) {
    if (!list->empty()) return std::move(*list);
  }
  return {};
}

}  // namespace velmar
