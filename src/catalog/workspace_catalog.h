#pragma once

// The workspace's entry catalog state, set up once per process by its owner (the main
// window): the folders of the three catalog places, the catalog file in force, the entry
// tables as the last applied catalog left them, the six lookup maps and the signature of the
// catalog files at the last application. Construction is the set-up: it chooses the
// catalog file, applies it once (with its one-time migrations; the only write it can cause
// is the migrated document's write-back) and records the signature. While the program runs,
// `_reload_entry_catalog_if_changed` applies the catalog again when a catalog file changed.
//
// Thread rule: every operation may be called from any thread. Applying and reloading are
// serialised; readers see each table and map value whole (the maps are emptied and refilled
// in place during a reload, so a reader between the two sees fewer entries). The tables are
// published as one immutable snapshot, swapped under the state lock only when an application
// changed them, so a reader holds a whole, unchanging state for as long as it keeps the
// pointer. The program applies and reloads on the event-loop thread.

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "catalog/choice.h"
#include "catalog/disk.h"
#include "catalog/document.h"
#include "catalog/folders.h"
#include "catalog/migrations.h"
#include "catalog/tables.h"
#include "platform/user_dirs.h"

namespace velmar::catalog {

/// What the set-up works from: the module folder, the program folder and the environment
/// values from which the per-user entry cache follows; and the disk.
struct CatalogSetup {
  std::filesystem::path bundle_root;
  std::filesystem::path client_root;
  platform::UserEnvironment environment;
  /// Null: the real disk.
  std::shared_ptr<CatalogDisk> disk;
};

/// The set-up of a normal run: the program folder as module and program folder, the process
/// environment as it is now. Throws velmar::Error when the program folder cannot be located.
CatalogSetup process_catalog_setup();

/// The entry catalog state of the workspace.
class WorkspaceCatalog {
 public:
  /// Sets up: the folders, the choice of CATALOG_FILE, empty maps, one application, then
  /// the signature. A missing, unreadable or malformed catalog never fails it; the built-in
  /// tables then stay in force.
  explicit WorkspaceCatalog(CatalogSetup setup);
  WorkspaceCatalog(const WorkspaceCatalog&) = delete;
  WorkspaceCatalog& operator=(const WorkspaceCatalog&) = delete;

  /// The folder and file constants.
  const CatalogPlaces& places() const { return places_; }

  /// The catalog file in force.
  std::filesystem::path CATALOG_FILE() const;

  /// The signature stored by the last application (set at the end of the set-up).
  std::optional<CatalogSignature> _CATALOG_RUNTIME_SIGNATURE() const;

  /// The replaceable tables as they stand: the published snapshot, never null. Two reads with
  /// no change between them give the same pointer; an application that changed the tables
  /// publishes a new one (an application that left them equal keeps the old one).
  EntryTablesSnapshot tables() const;

  /// The six lookup maps; the objects stay the same for the life of this catalog.
  const CatalogMaps& maps() const { return maps_; }

  /// Applies the catalog at CATALOG_FILE: a missing file changes nothing; otherwise the file
  /// is read (UTF-8, an optional byte-order mark skipped) and parsed, the one-time
  /// migrations run (only when the module folder's catalog exists at another path than
  /// CATALOG_FILE), a document migration is written back atomically with
  /// catalog_document_text, and the document is applied onto the tables and maps. An
  /// unreadable or malformed file, or a value of the wrong kind, ends it silently at that
  /// point; what was applied before stays (no rollback). Never raises.
  void _apply_entry_catalog();

  /// Reloads when `force` or the signature of the three candidates differs from the stored
  /// one: chooses CATALOG_FILE again, empties the six maps, applies, stores the signature
  /// taken first. Returns whether it reloaded. An unchanged check costs three stat calls
  /// and reads no file. Never raises.
  bool _reload_entry_catalog_if_changed(bool force = false);

  /// The three entry-image roots, the one of the catalog in force first.
  std::array<std::filesystem::path, 3> _asset_roots() const;

  /// The path of an entry image (see catalog::_asset_path).
  std::filesystem::path _asset_path(std::string_view relative) const;

  /// The default catalog document of the tables as they stand.
  EntryCatalog build_default_entry_catalog() const;

 private:
  void apply_locked();
  /// Makes `applied` the published snapshot when it differs from the one in force.
  void publish(EntryTables applied);
  bool runs_migrations(const std::filesystem::path& catalog_file) const;

  std::shared_ptr<CatalogDisk> disk_;
  const CatalogPlaces places_;
  /// Held by a whole application or reload.
  std::mutex apply_mutex_;
  /// Guards the three members below.
  mutable std::mutex state_mutex_;
  /// Guarded by `state_mutex_`.
  std::filesystem::path catalog_file_;
  /// Guarded by `state_mutex_`.
  std::optional<CatalogSignature> signature_;
  /// Guarded by `state_mutex_` (the pointer; what it points to never changes).
  EntryTablesSnapshot tables_;
  /// Guarded by `state_mutex_`.
  CatalogMaps maps_;
};

}  // namespace velmar::catalog
