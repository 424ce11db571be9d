#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

/// One product's images: the images its tasks send as references, in order.
struct ProductGroup {
  std::string name;
  std::vector<std::filesystem::path> images;
  /// File-name-safe stem; output names are made from it and group lists sorted by it.
  std::string base_stem;

  bool operator==(const ProductGroup&) const = default;
};

/// The ordered name keys of one file stem: the whole cleaned stem first, then up to four
/// shortened keys, each with one trailing running number, variant letter or
/// parenthesised copy/variant mark removed. Empty for an empty or blank stem.
std::vector<std::string> build_group_key_candidates(std::string_view stem);

/// Groups images (distinct paths of one folder) into products by their shared shortened
/// name keys, each group holding at most max(1, `max_refs`) images; every image is in
/// exactly one group. Sorted by lower-cased base stem.
std::vector<ProductGroup> build_groups_from_images(const std::vector<std::filesystem::path>& images,
                                                   long long max_refs);

}  // namespace velmar
