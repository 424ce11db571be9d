#pragma once

#include <string>

namespace velmar::standin {

/// Relative name of the offered images inside the bundle's "ui_assets/managed" folder.
inline constexpr const char* BUNDLE_IMAGE_NAME = "standin/入口更新.png";

/// The entry bundle package the stand-in offers: a ZIP archive with "entry_catalog.json" (the
/// default catalog at `version`, its first home card showing the bundle's image and saying
/// that it came with the update) and that image under "ui_assets/managed". Throws
/// std::runtime_error when the archive cannot be made.
std::string make_entry_bundle(long long version);

}  // namespace velmar::standin
