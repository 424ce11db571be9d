#pragma once

// The three places of the entry catalog and its entry images (the per-user entry cache, the
// program folder and the module folder, which in this program is the program folder too),
// and how an entry image named by a catalog is found in them. Image names come from catalog
// files that others may edit, so they are confined: a name that could leave its image root
// (absolute, drive, network share, "..", or a link out of the root) is refused.
//
// Nothing here creates a folder or a file. Thread rule: pure functions of their arguments
// plus file-system queries; callable from any thread.

#include <array>
#include <filesystem>
#include <string_view>

#include "platform/user_dirs.h"

namespace velmar::catalog {

/// The folder and file constants of the entry catalog, fixed at set-up.
struct CatalogPlaces {
  /// The folder of the built-in catalog and images (the program folder in an installation).
  std::filesystem::path BUNDLE_ROOT;
  /// The program folder.
  std::filesystem::path CLIENT_ROOT;
  /// "entry_catalog.json" in CLIENT_ROOT.
  std::filesystem::path EXTERNAL_CATALOG_FILE;
  /// The per-user entry cache (not resolved).
  std::filesystem::path PERSISTENT_ENTRY_ROOT;
  /// "entry_catalog.json" in the entry cache, where entry-bundle updates install theirs.
  std::filesystem::path PERSISTENT_CATALOG_FILE;
  /// "ui_assets" in the entry cache.
  std::filesystem::path PERSISTENT_ASSETS;
  /// "saved_custom_prompts.json" in the entry cache, the prompt store's file.
  std::filesystem::path SAVED_PROMPTS_FILE;

  /// "entry_catalog.json" in BUNDLE_ROOT, the module folder's catalog and migration source.
  std::filesystem::path bundle_catalog_file() const;
};

/// The per-user entry cache: the one rule shared with the automatic update and the prompt
/// store (platform::entry_cache_dir), with `client_root` as the last fallback.
std::filesystem::path _persistent_entry_root(const platform::UserEnvironment& environment,
                                             const std::filesystem::path& client_root);

/// The places for the given folders: BUNDLE_ROOT and CLIENT_ROOT with links resolved (as
/// given when that fails), the entry cache from `environment`, the files inside them.
CatalogPlaces catalog_places(const std::filesystem::path& bundle_root,
                             const std::filesystem::path& client_root,
                             const platform::UserEnvironment& environment);

/// The three entry-image roots ("ui_assets" of each place), the one that belongs with
/// `catalog_file` first: per-user, program, module when it is the per-user catalog;
/// program, module, per-user when it is the program folder's catalog; module, program,
/// per-user otherwise. Paths are compared with links resolved, case-sensitively; a path
/// that cannot be resolved is compared as given. Never fails.
std::array<std::filesystem::path, 3> _asset_roots(const CatalogPlaces& places,
                                                  const std::filesystem::path& catalog_file);

/// What a refused image name gives: a path below the null device, which is no folder, so
/// every existence test and open of it fails as "not found" (never as another error).
inline const std::filesystem::path REFUSED_ASSET_PATH = "/dev/null/refused_entry_image";

/// Whether an image name may be looked up at all: not absolute, no drive ("C:"), no network
/// share, no ".." part, no NUL. "\" counts as "/". The empty name is allowed (the root).
bool is_confined_image_name(std::string_view relative);

/// The path an entry image name stands for: "\" read as "/"; the first root in `roots`
/// under which it exists (file or folder, links followed) and whose resolved result still
/// lies inside that root; else the first root joined with the name when that stays inside
/// it. A refused name, or one that leaves every root through a link, gives
/// REFUSED_ASSET_PATH. The empty name gives the first root that exists, else the
/// first root. Throws velmar::Error when an existence test fails for another reason than
/// absence (such as a denied access).
std::filesystem::path _asset_path(const std::array<std::filesystem::path, 3>& roots,
                                  std::string_view relative);

}  // namespace velmar::catalog
